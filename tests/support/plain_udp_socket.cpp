/*
 * Wraps one IPv4 UDP socket for tests. The constructor creates, configures and binds it, leaving
 * any failure in error_ rather than throwing. sendTo sends one datagram to a dotted-quad address,
 * and receive waits with poll before reading one datagram. receiveFrom calls receive repeatedly
 * against a single steady-clock deadline, dropping datagrams from other senders.
 */
#include "plain_udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netlab {

PlainUdpSocket::PlainUdpSocket(const std::string& address, std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // On a bad address the socket stays open but unbound; error_ reports it and the destructor
    // still closes it.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error_ = "bad address " + address;
        return;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        error_ = "bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
}

PlainUdpSocket::~PlainUdpSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool PlainUdpSocket::sendTo(const std::vector<std::uint8_t>& bytes, const std::string& address, std::uint16_t port)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        return false;
    // Only a fully accepted datagram counts as sent; a short count, an unparsable address or a
    // socket that failed to open gives false.
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
        == static_cast<ssize_t>(bytes.size());
}

std::optional<PlainUdpSocket::Datagram> PlainUdpSocket::receive(std::chrono::milliseconds timeout)
{
    pollfd fd { fd_, POLLIN, 0 };
    // A poll timeout or error both give nullopt. A negative timeout would make poll wait without
    // limit, but receiveFrom never passes one.
    if (fd_ < 0 || ::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // 65536 bytes holds any UDP payload, so recvfrom never truncates a datagram.
    std::vector<std::uint8_t> buffer(65536);
    sockaddr_in from {};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0)
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return Datagram { std::move(buffer), text, ntohs(from.sin_port) };
}

std::vector<PlainUdpSocket::Datagram> PlainUdpSocket::receiveFrom(
    const std::string& from, std::size_t count, std::chrono::milliseconds timeout)
{
    std::vector<Datagram> found;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (found.size() < count) {
        // The remaining time is recomputed on every pass, so the whole call stays within
        // `timeout`. With 500 ms, a foreign datagram at 300 ms leaves 200 ms for the next wait.
        // Under 1 ms left truncates to 0 and ends the loop.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (auto datagram = receive(left); datagram && (from.empty() || datagram->from == from))
            found.push_back(std::move(*datagram));
    }
    return found;
}

} // namespace netlab
