// ICMP echo of the Linux back end: an ICMP datagram socket ("ping socket") per
// handle, or a raw ICMP socket where ping_group_range refuses those.
#include "handle_table.h"
#include "linux_platform.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kIpBufferTooSmall = 11001; // IP_BUF_TOO_SMALL
constexpr std::uint32_t kIpDestinationNetUnreachable = 11002; // IP_DEST_NET_UNREACHABLE
constexpr std::uint32_t kIpDestinationHostUnreachable = 11003; // IP_DEST_HOST_UNREACHABLE
constexpr std::uint32_t kIpGeneralFailure = 11050; // IP_GENERAL_FAILURE
constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::size_t kMaxIpHeaderSize = 60;

struct IcmpEndpoint {
    IcmpEndpoint(int descriptor, bool isRaw, std::uint16_t id) : fd(descriptor), raw(isRaw), identifier(id) { }
    ~IcmpEndpoint() { ::close(fd); }
    IcmpEndpoint(const IcmpEndpoint&) = delete;
    IcmpEndpoint& operator=(const IcmpEndpoint&) = delete;

    const int fd;
    const bool raw; // a raw socket sees every ICMP packet of the host and must filter
    // Raw sockets: chosen here. Datagram sockets: the kernel's, known after the first send.
    std::atomic<std::uint16_t> identifier;
    std::atomic<std::uint16_t> sequence { 0 };
};

HandleTable<IcmpEndpoint>& endpoints()
{
    // Never destroyed: ping threads of a detached conflict scan may still run
    // while the process exits.
    static auto* const table = new HandleTable<IcmpEndpoint>();
    return *table;
}

// Distinct identifiers for the raw sockets of this process, so that handles
// used at once never take each other's replies.
std::uint16_t nextRawIdentifier()
{
    static std::atomic<std::uint16_t> next { static_cast<std::uint16_t>(::getpid() * 251u) };
    return next.fetch_add(1);
}

std::uint16_t checksum(const unsigned char* data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2)
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::uint16_t readBigEndian16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void writeBigEndian16(unsigned char* p, std::uint16_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

using Clock = std::chrono::steady_clock;

// What a reply must carry to answer one request.
struct SentEcho {
    Ipv4 destination;
    std::uint16_t identifier;
    std::uint16_t sequence;
};

std::vector<unsigned char> echoRequest(
    std::uint16_t identifier, std::uint16_t sequence, const void* data, std::uint16_t size)
{
    std::vector<unsigned char> request(kIcmpHeaderSize + size, 0);
    request[0] = ICMP_ECHO;
    writeBigEndian16(&request[4], identifier);
    writeBigEndian16(&request[6], sequence);
    if (size > 0)
        std::memcpy(request.data() + kIcmpHeaderSize, data, size);
    writeBigEndian16(&request[2], checksum(request.data(), request.size()));
    return request;
}

bool sendRequest(const IcmpEndpoint& endpoint, const std::vector<unsigned char>& request, Ipv4 destination)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const auto* address = reinterpret_cast<const sockaddr*>(&to);
    return ::sendto(endpoint.fd, request.data(), request.size(), MSG_NOSIGNAL, address, sizeof to) >= 0;
}

std::uint32_t sendFailureStatus(int error)
{
    switch (error) {
    case ENETUNREACH:
        return kIpDestinationNetUnreachable;
    case EHOSTUNREACH:
        return kIpDestinationHostUnreachable;
    default:
        return kIpGeneralFailure;
    }
}

// The identifier the request went out with: a datagram socket's kernel puts
// the socket's own there.
std::uint16_t identifierOnTheWire(const IcmpEndpoint& endpoint, std::uint16_t requested)
{
    if (endpoint.raw)
        return requested;
    sockaddr_in own {};
    socklen_t ownLength = sizeof own;
    if (::getsockname(endpoint.fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0)
        return requested;
    return ntohs(own.sin_port);
}

// False when the deadline passed or the wait failed.
bool waitReadable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting { fd, POLLIN, 0 };
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// The echoed data's length when `packet` is the reply of the pinged address to
// this very request; raw sockets hand over the IP header before the ICMP message.
std::optional<std::size_t> echoedLength(
    const IcmpEndpoint& endpoint, const unsigned char* packet, std::size_t length, Ipv4 from, const SentEcho& sent)
{
    std::size_t offset = 0;
    if (endpoint.raw) {
        if (length < 20)
            return std::nullopt;
        offset = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    }
    if (from != sent.destination || length < offset + kIcmpHeaderSize)
        return std::nullopt;
    const unsigned char* message = packet + offset;
    if (message[0] != ICMP_ECHOREPLY || message[1] != 0 || readBigEndian16(message + 4) != sent.identifier
        || readBigEndian16(message + 6) != sent.sequence)
        return std::nullopt;
    return length - offset - kIcmpHeaderSize;
}

// Receives until the reply to `sent` arrives (its echoed data's length) or the
// deadline passes or a receive fails (nothing).
std::optional<std::size_t> awaitReply(
    const IcmpEndpoint& endpoint, const SentEcho& sent, std::uint16_t size, Clock::time_point deadline)
{
    std::vector<unsigned char> packet(kMaxIpHeaderSize + kIcmpHeaderSize + size + 1);
    while (waitReadable(endpoint.fd, deadline)) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(
            endpoint.fd, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return std::nullopt;
        }
        const std::optional<std::size_t> echoed
            = echoedLength(endpoint, packet.data(), static_cast<std::size_t>(received), from.sin_addr.s_addr, sent);
        if (echoed)
            return echoed;
    }
    return std::nullopt;
}

} // namespace

IcmpHandle LinuxPlatform::icmpCreateFile()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return endpoints().add(std::make_shared<IcmpEndpoint>(fd, false, 0));
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return kInvalidIcmpHandle;
    // Only echo replies reach the socket; the rest of the host's ICMP stays out.
    icmp_filter filter {};
    filter.data = ~(1u << ICMP_ECHOREPLY);
    ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    return endpoints().add(std::make_shared<IcmpEndpoint>(fd, true, nextRawIdentifier()));
}

std::uint32_t LinuxPlatform::icmpSendEcho(IcmpHandle handle, Ipv4 destination, const void* data, std::uint16_t size,
    std::uint32_t replySize, EchoReply& reply, std::uint32_t timeoutMs)
{
    reply = EchoReply {};
    const auto endpoint = endpoints().find(handle);
    if (!endpoint || (data == nullptr && size > 0)) {
        reply.status = kIpGeneralFailure;
        return 0;
    }
    // The caller's reply buffer must hold one reply record and the echoed data.
    if (replySize < kEchoReplyRecordSize + size) {
        reply.status = kIpBufferTooSmall;
        return 0;
    }

    const std::uint16_t sequence = static_cast<std::uint16_t>(endpoint->sequence.fetch_add(1) + 1);
    const std::uint16_t identifier = endpoint->identifier.load();
    const std::vector<unsigned char> request = echoRequest(identifier, sequence, data, size);
    const auto sentAt = Clock::now();
    if (!sendRequest(*endpoint, request, destination)) {
        reply.status = sendFailureStatus(errno);
        return 0;
    }
    const SentEcho sent { destination, identifierOnTheWire(*endpoint, identifier), sequence };
    const std::optional<std::size_t> echoed
        = awaitReply(*endpoint, sent, size, sentAt + std::chrono::milliseconds(timeoutMs));
    if (!echoed) {
        reply.status = kIpRequestTimedOut;
        return 0;
    }
    reply.address = destination;
    reply.status = kIpSuccess;
    reply.roundTripMs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count());
    reply.dataSize = static_cast<std::uint16_t>(std::min<std::size_t>(*echoed, size));
    return 1;
}

bool LinuxPlatform::icmpCloseHandle(IcmpHandle handle)
{
    return endpoints().take(handle) != nullptr;
}

} // namespace platform
