#pragma once

// A scripted stand-in for the whole platform layer. Install it with
// platform::ScopedPlatform; configure adapters, ARP rows, ping answers and
// failures; read back what was sent. Sockets live in memory: a datagram sent
// to a port that a fake socket is bound to is queued there (broadcast or
// unicast alike), and deliver() queues one from a pretend device.

#include "platform/platform.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fake {

// Builders for test data.
platform::Ipv4 ip(const std::string& text);
platform::Adapter adapter(const std::u16string& name, platform::OperStatus status, std::array<std::uint8_t, 6> mac,
    std::vector<std::pair<std::string, int>> addresses, // (address, prefix length)
    std::vector<std::string> gateways = {});
platform::ArpRow arpRow(
    const std::string& address, std::array<std::uint8_t, 6> mac, platform::ArpType type = platform::ArpType::Dynamic);
// The word for Ethernet that names the program's adapter.
extern const std::u16string kEthernetWord;

enum class SocketCall {
    Startup,
    Create,
    SetReuseAddress,
    SetBroadcast,
    SetReceiveBuffer,
    GetReceiveBuffer,
    Bind,
    SendTo,
    Receive
};

class FakePlatform : public platform::Platform {
public:
    struct Datagram {
        platform::Ipv4 from = 0; // source address (the bound one, or 0)
        platform::Ipv4 to = 0;
        std::uint16_t toPort = 0;
        std::vector<std::uint8_t> bytes;
    };

    FakePlatform();
    ~FakePlatform() override;

    // ---- configuration; set before the code under test runs
    std::vector<platform::Adapter> adapters;
    std::vector<platform::ArpRow> arpRows;
    // As a kernel learns its neighbours: a row of arpRows is in the table only
    // once its address was pinged, so a table read before the pings is empty.
    bool arpLearnsFromPings = false;
    // Answer of the adapter size query instead of the normal one (e.g. 87).
    std::uint32_t adapterSizeQueryResult = 0; // 0: behave normally
    std::uint32_t adapterFillResult = 0; // 0: behave normally
    bool adapterAllocationFails = false;
    std::uint32_t arpFillResult = 0; // 0: behave normally
    bool arpAllocationFails = false;
    // The ARP table allocations after this many fail (-1: none fails).
    int arpAllocationsBeforeFailure = -1;
    // Runs at the start of every adapter enumeration and ARP table call,
    // under the fake's lock: a test changes the tables there (adapters,
    // arpRows) as the kernel's tables change between a size question and
    // its fill, which are separate reads.
    std::function<void()> beforeTableCall;
    int startupResult = 0;
    bool icmpCreateFails = false;
    // Which hosts answer a ping (default: none), and how long a ping takes.
    std::function<bool(platform::Ipv4)> hostAnswers;
    // The status of an answer (default: success); one with an error status
    // still counts as a reply, as a router's "unreachable" does.
    std::function<std::uint32_t(platform::Ipv4)> answerStatus;
    int pingDelayMs = 0;

    // Makes the next `times` calls of `call` fail with the Windows Sockets `error`.
    void failSocketCall(SocketCall call, int error, int times = 1000000);
    // Queues a datagram for the socket bound to `port` (wakes a blocked receive).
    void deliver(std::uint16_t port, platform::Ipv4 from, const std::vector<std::uint8_t>& bytes);

    // ---- records
    std::vector<Datagram> sent() const;
    int startups() const;
    int cleanups() const;
    int openSockets() const;
    int pings() const;
    int peakConcurrentPings() const;
    int adapterEnumerations() const;
    // The parameters of the most recent echo request, and the ICMP handles not yet closed.
    struct EchoRequest {
        platform::Ipv4 destination = 0;
        std::vector<std::uint8_t> data;
        std::uint32_t replySize = 0;
        std::uint32_t timeoutMs = 0;
    };
    EchoRequest lastEchoRequest() const;
    int openIcmpHandles() const;
    int receiveBufferSize(platform::SocketHandle socket) const;
    // Datagrams queued for the open sockets bound to `port` and not yet received.
    std::size_t pendingDatagrams(std::uint16_t port) const;
    // Threads waiting in receiveFrom() on open sockets bound to `port`, with
    // nothing queued for them: a receive thread that got this far has written
    // its start line and finished with every earlier datagram.
    int waitingReceivers(std::uint16_t port) const;

    // ---- platform::Platform
    int socketStartup() override;
    void socketCleanup() override;
    platform::SocketHandle udpSocket() override;
    int setSocketOption(platform::SocketHandle socket, platform::SocketOption option, int value) override;
    int getSocketOption(platform::SocketHandle socket, platform::SocketOption option, int& value) override;
    int bind(platform::SocketHandle socket, platform::Ipv4 address, std::uint16_t port) override;
    int sendTo(platform::SocketHandle socket, const void* data, int length, platform::Ipv4 address,
        std::uint16_t port) override;
    int receiveFrom(platform::SocketHandle socket, void* buffer, int capacity, platform::Ipv4& sender) override;
    int closeSocket(platform::SocketHandle socket) override;
    int lastSocketError() override;
    std::uint32_t getAdaptersAddresses(
        std::uint32_t flags, platform::AdapterBuffer* buffer, std::uint32_t& size) override;
    std::uint32_t getIpNetTable(platform::ArpBuffer* buffer, std::uint32_t& size) override;
    bool allocateTable(platform::AdapterBuffer& buffer, std::uint32_t size) override;
    bool allocateTable(platform::ArpBuffer& buffer, std::uint32_t size) override;
    platform::IcmpHandle icmpCreateFile() override;
    std::uint32_t icmpSendEcho(platform::IcmpHandle handle, platform::Ipv4 destination, const void* data,
        std::uint16_t size, std::uint32_t replySize, platform::EchoReply& reply, std::uint32_t timeoutMs) override;
    bool icmpCloseHandle(platform::IcmpHandle handle) override;

private:
    struct Socket {
        platform::Ipv4 boundAddress = 0;
        int boundPort = -1;
        bool closed = false;
        std::map<platform::SocketOption, int> options;
        std::deque<Datagram> inbox;
        int waitingReceivers = 0;
    };
    bool failing(SocketCall call); // takes mutex_ held
    int fail(int error);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<platform::SocketHandle, Socket> sockets_;
    platform::SocketHandle nextSocket_ = 100;
    std::map<SocketCall, std::pair<int, int>> failures_; // call -> (error, remaining)
    std::vector<Datagram> sent_;
    int startups_ = 0;
    int cleanups_ = 0;
    int pings_ = 0;
    int concurrentPings_ = 0;
    int peakPings_ = 0;
    int enumerations_ = 0;
    platform::IcmpHandle nextIcmp_ = 1;
    int openIcmp_ = 0;
    EchoRequest lastEcho_;
    std::set<platform::Ipv4> pinged_;
    int arpAllocations_ = 0;
};

} // namespace fake
