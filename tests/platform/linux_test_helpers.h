#pragma once

#include "netlab.h"
#include "platform/platform.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace linuxtest {

// "aa:bb:cc:dd:ee:ff" for the first `length` bytes.
template <typename Bytes> std::string macText(const Bytes& bytes, std::uint32_t length)
{
    std::string text;
    char part[4];
    for (std::uint32_t i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, i ? ":%02x" : "%02x", bytes[i]);
        text += part;
    }
    return text;
}

// The MAC of an interface of this namespace.
inline std::string localMac(const std::string& ifname)
{
    return testsupport::trimmed(netlab::shOutput("ip -br link show dev " + ifname + " | awk '{print $3}'"));
}

inline platform::Ipv4 ip(const char* text)
{
    return platform::inetAddr(text);
}

} // namespace linuxtest
