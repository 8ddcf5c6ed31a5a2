#pragma once

#include "netlab.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace linuxtest {

// "aa:bb:cc:dd:ee:ff" for the first `length` bytes.
template <typename Bytes>
std::string macText(const Bytes& bytes, std::uint32_t length)
{
    std::string text;
    char part[4];
    for (std::uint32_t i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, i ? ":%02x" : "%02x", bytes[i]);
        text += part;
    }
    return text;
}

inline std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The MAC of an interface of this namespace.
inline std::string localMac(const std::string& ifname)
{
    return trimmed(netlab::shOutput("ip -br link show dev " + ifname + " | awk '{print $3}'"));
}

inline platform::Ipv4 ip(const char* text) { return platform::inetAddr(text); }

// Polls `condition` up to five seconds.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace linuxtest
