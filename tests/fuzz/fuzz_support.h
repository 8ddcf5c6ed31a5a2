#pragma once

// Shared by the fuzz targets: they run the program's parsers on bytes from
// the fuzzer and nothing else. A platform that stops the run at the first
// operating-system call proves that none of them reaches the network.

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <streambuf>
#include <vector>

namespace fuzzsupport {

class NoSystemPlatform final : public platform::Platform {
public:
    int socketStartup() override { refuse("socketStartup"); }
    void socketCleanup() override { refuse("socketCleanup"); }
    platform::SocketHandle udpSocket() override { refuse("udpSocket"); }
    int setSocketOption(platform::SocketHandle, platform::SocketOption, int) override { refuse("setSocketOption"); }
    int getSocketOption(platform::SocketHandle, platform::SocketOption, int&) override { refuse("getSocketOption"); }
    int bind(platform::SocketHandle, platform::Ipv4, std::uint16_t) override { refuse("bind"); }
    int sendTo(platform::SocketHandle, const void*, int, platform::Ipv4, std::uint16_t) override { refuse("sendTo"); }
    int receiveFrom(platform::SocketHandle, void*, int, platform::Ipv4&) override { refuse("receiveFrom"); }
    int closeSocket(platform::SocketHandle) override { refuse("closeSocket"); }
    int lastSocketError() override { refuse("lastSocketError"); }
    std::uint32_t getAdaptersAddresses(std::uint32_t, platform::AdapterBuffer*, std::uint32_t&) override
    {
        refuse("getAdaptersAddresses");
    }
    std::uint32_t getIpNetTable(platform::ArpBuffer*, std::uint32_t&) override { refuse("getIpNetTable"); }
    bool allocateTable(platform::AdapterBuffer&, std::uint32_t) override { refuse("allocateTable"); }
    bool allocateTable(platform::ArpBuffer&, std::uint32_t) override { refuse("allocateTable"); }
    platform::IcmpHandle icmpCreateFile() override { refuse("icmpCreateFile"); }
    std::uint32_t icmpSendEcho(platform::IcmpHandle, platform::Ipv4, const void*, std::uint16_t, std::uint32_t,
        platform::EchoReply&, std::uint32_t) override
    {
        refuse("icmpSendEcho");
    }
    bool icmpCloseHandle(platform::IcmpHandle) override { refuse("icmpCloseHandle"); }

private:
    [[noreturn]] static void refuse(const char* call)
    {
        std::fprintf(stderr, "fuzz target called the platform (%s); parsers must not\n", call);
        std::abort();
    }
};

// Discards what the parsers write to the console.
class Discard : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Installs the refusing platform for the whole run and silences std::cout.
inline void isolate()
{
    // Never destroyed: the global channels and std::cout outlive every static here.
    platform::installForProcess(*new NoSystemPlatform);
    std::cout.rdbuf(new Discard);
}

// The bytes as a receive thread hands them to a handler: at most 1499 of them
// (nullopt for more), followed by a 0 byte.
inline std::optional<std::vector<char>> receivedDatagram(const std::uint8_t* data, std::size_t size)
{
    if (size > 1499)
        return std::nullopt;
    std::vector<char> datagram(data, data + size);
    datagram.push_back('\0');
    return datagram;
}

// Stops the run with `what` when a property of the parser does not hold.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzzsupport
