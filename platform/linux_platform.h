/*
 * Declares LinuxPlatform, a final implementation of the Platform interface. Its overrides fall
 * into three groups: UDP socket calls with a lastSocketError query, adapter and ARP table queries
 * each paired with an allocateTable overload, and ICMP echo calls on an IcmpHandle. An IcmpHandle
 * is opened by icmpCreateFile and released by icmpCloseHandle.
 */
#pragma once

#include "platform.h"

namespace platform {

// The Linux back end: BSD sockets, rtnetlink for adapters and neighbours,
// ICMP datagram sockets (raw ones where those are not allowed).
class LinuxPlatform final : public Platform {
public:
    int socketStartup() override;
    void socketCleanup() override;
    SocketHandle udpSocket() override;
    int setSocketOption(SocketHandle socket, SocketOption option, int value) override;
    int getSocketOption(SocketHandle socket, SocketOption option, int& value) override;
    int bind(SocketHandle socket, Ipv4 address, std::uint16_t port) override;
    int sendTo(SocketHandle socket, const void* data, int length, Ipv4 address, std::uint16_t port) override;
    int receiveFrom(SocketHandle socket, void* buffer, int capacity, Ipv4& sender) override;
    int closeSocket(SocketHandle socket) override;
    int lastSocketError() override;
    // The size argument is in and out, so the same call both probes for the bytes needed and fills
    // the buffer.
    std::uint32_t getAdaptersAddresses(std::uint32_t flags, AdapterBuffer* buffer, std::uint32_t& size) override;
    std::uint32_t getIpNetTable(ArpBuffer* buffer, std::uint32_t& size) override;
    // The overloads are picked by buffer type, and each prepares the buffer that the matching
    // table query fills.
    bool allocateTable(AdapterBuffer& buffer, std::uint32_t size) override;
    bool allocateTable(ArpBuffer& buffer, std::uint32_t size) override;
    IcmpHandle icmpCreateFile() override;
    std::uint32_t icmpSendEcho(IcmpHandle handle, Ipv4 destination, const void* data, std::uint16_t size,
        std::uint32_t replySize, EchoReply& reply, std::uint32_t timeoutMs) override;
    bool icmpCloseHandle(IcmpHandle handle) override;
};

} // namespace platform
