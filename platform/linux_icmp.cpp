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
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>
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
    IcmpEndpoint(int descriptor, bool isRaw, std::uint16_t id) : fd(descriptor), raw(isRaw), identifier(id) {}
    ~IcmpEndpoint() { ::close(fd); }
    IcmpEndpoint(const IcmpEndpoint&) = delete;
    IcmpEndpoint& operator=(const IcmpEndpoint&) = delete;

    const int fd;
    const bool raw; // a raw socket sees every ICMP packet of the host and must filter
    // Raw sockets: chosen here. Datagram sockets: the kernel's, known after the first send.
    std::atomic<std::uint16_t> identifier;
    std::atomic<std::uint16_t> sequence{0};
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
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(::getpid() * 251u)};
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

std::uint16_t readBigEndian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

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
    icmp_filter filter{};
    filter.data = ~(1u << ICMP_ECHOREPLY);
    ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    return endpoints().add(std::make_shared<IcmpEndpoint>(fd, true, nextRawIdentifier()));
}

std::uint32_t LinuxPlatform::icmpSendEcho(IcmpHandle handle, Ipv4 destination, const void* data, std::uint16_t size,
                                          std::uint32_t replySize, EchoReply& reply, std::uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    reply = EchoReply{};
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
    std::vector<unsigned char> request(kIcmpHeaderSize + size, 0);
    request[0] = ICMP_ECHO;
    const std::uint16_t identifier = endpoint->identifier.load();
    request[4] = static_cast<unsigned char>(identifier >> 8);
    request[5] = static_cast<unsigned char>(identifier);
    request[6] = static_cast<unsigned char>(sequence >> 8);
    request[7] = static_cast<unsigned char>(sequence);
    if (size > 0)
        std::memcpy(request.data() + kIcmpHeaderSize, data, size);
    const std::uint16_t sum = checksum(request.data(), request.size());
    request[2] = static_cast<unsigned char>(sum >> 8);
    request[3] = static_cast<unsigned char>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const auto sentAt = Clock::now();
    if (::sendto(endpoint->fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0) {
        reply.status = errno == ENETUNREACH ? kIpDestinationNetUnreachable
                       : errno == EHOSTUNREACH ? kIpDestinationHostUnreachable
                                               : kIpGeneralFailure;
        return 0;
    }
    std::uint16_t expectedIdentifier = identifier;
    if (!endpoint->raw) {
        // The kernel puts the socket's own identifier into the request.
        sockaddr_in own{};
        socklen_t ownLength = sizeof own;
        if (::getsockname(endpoint->fd, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0)
            expectedIdentifier = ntohs(own.sin_port);
    }

    const auto deadline = sentAt + std::chrono::milliseconds(timeoutMs);
    std::vector<unsigned char> packet(kMaxIpHeaderSize + kIcmpHeaderSize + size + 1);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting{endpoint->fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(endpoint->fd, packet.data(), packet.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            break;
        }
        std::size_t offset = 0;
        if (endpoint->raw) {
            // Raw sockets hand over the IP header too.
            if (received < 20)
                continue;
            offset = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        }
        const auto length = static_cast<std::size_t>(received);
        // The reply must come from the pinged address and answer this very request.
        if (from.sin_addr.s_addr != destination || length < offset + kIcmpHeaderSize || packet[offset] != ICMP_ECHOREPLY ||
            packet[offset + 1] != 0 || readBigEndian16(&packet[offset + 4]) != expectedIdentifier ||
            readBigEndian16(&packet[offset + 6]) != sequence)
            continue;
        reply.address = from.sin_addr.s_addr;
        reply.status = kIpSuccess;
        reply.roundTripMs = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count());
        reply.dataSize = static_cast<std::uint16_t>(std::min<std::size_t>(length - offset - kIcmpHeaderSize, size));
        return 1;
    }
    reply.status = kIpRequestTimedOut;
    return 0;
}

bool LinuxPlatform::icmpCloseHandle(IcmpHandle handle) { return endpoints().take(handle) != nullptr; }

} // namespace platform
