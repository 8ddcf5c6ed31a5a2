// Sockets of the Linux back end: BSD sockets behind never-reused handles.
#include "console_line.h"
#include "handle_table.h"
#include "linux_platform.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <string>

namespace platform {
namespace {

struct SocketDescriptor {
    explicit SocketDescriptor(int descriptor) : fd(descriptor) { }
    ~SocketDescriptor() { ::close(fd); }
    SocketDescriptor(const SocketDescriptor&) = delete;
    SocketDescriptor& operator=(const SocketDescriptor&) = delete;

    const int fd;
    std::atomic<bool> closed { false };
};

HandleTable<SocketDescriptor>& sockets()
{
    // Never destroyed: the global channels close their sockets during static
    // destruction, after a function-local table would already be gone.
    static auto* const table = new HandleTable<SocketDescriptor>();
    return *table;
}

std::atomic<int> g_startups { 0 };
thread_local int t_lastError = 0;

int fail(int wsaNumber)
{
    t_lastError = wsaNumber;
    return kSocketError;
}

int failFromErrno()
{
    return fail(wsaErrorFromErrno(errno));
}

bool optionName(SocketOption option, int& name)
{
    switch (option) {
    case SocketOption::ReuseAddress:
        name = SO_REUSEADDR;
        return true;
    case SocketOption::Broadcast:
        name = SO_BROADCAST;
        return true;
    case SocketOption::ReceiveBuffer:
        name = SO_RCVBUF;
        return true;
    }
    return false;
}

// The socket behind `socket` and the SOL_SOCKET name of `option`; null, with
// the failure recorded, when either is unknown.
std::shared_ptr<SocketDescriptor> optionTarget(SocketHandle socket, SocketOption option, int& name)
{
    auto descriptor = sockets().find(socket);
    if (!descriptor) {
        fail(wsa::kNotSocket);
        return nullptr;
    }
    if (!optionName(option, name)) {
        fail(wsa::kProtocolOption);
        return nullptr;
    }
    return descriptor;
}

sockaddr_in socketAddress(Ipv4 address, std::uint16_t port)
{
    sockaddr_in in {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    return in;
}

// The receive-buffer size of `fd` as it was set, or -1.
int receiveBufferOf(int fd)
{
    int doubled = 0;
    socklen_t length = sizeof doubled;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &doubled, &length) != 0)
        return -1;
    // Linux reports twice the size it was given (the doubling covers its
    // bookkeeping); callers expect the size they set.
    return doubled / 2;
}

// SO_RCVBUF alone is silently capped at net.core.rmem_max (212992 bytes on a
// stock system), below what the channels ask for. SO_RCVBUFFORCE passes the
// cap where the process has CAP_NET_ADMIN; where it is refused, for want of
// the capability (EPERM) or by a kernel or sandbox that does not know it
// (ENOPROTOOPT, EINVAL, ...), plain SO_RCVBUF sets what it can, and a size
// below the one asked for is told, with the setting that raises it.
int setReceiveBuffer(int fd, int size)
{
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0)
        return 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        return failFromErrno();
    const int obtained = receiveBufferOf(fd);
    if (obtained >= 0 && obtained < size)
        writeConsoleLine(std::cerr,
            "Receive buffer limited to " + std::to_string(obtained) + " bytes (" + std::to_string(size)
                + " asked); raise net.core.rmem_max to " + std::to_string(size) + " or run with CAP_NET_ADMIN");
    return 0;
}

} // namespace

int LinuxPlatform::socketStartup()
{
    g_startups.fetch_add(1);
    return 0;
}

void LinuxPlatform::socketCleanup()
{
    int count = g_startups.load();
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) { }
}

SocketHandle LinuxPlatform::udpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        failFromErrno();
        return kInvalidSocket;
    }
    return sockets().add(std::make_shared<SocketDescriptor>(fd));
}

int LinuxPlatform::setSocketOption(SocketHandle socket, SocketOption option, int value)
{
    int name = 0;
    const auto descriptor = optionTarget(socket, option, name);
    if (!descriptor)
        return kSocketError;
    if (option == SocketOption::ReceiveBuffer)
        return setReceiveBuffer(descriptor->fd, value);
    if (::setsockopt(descriptor->fd, SOL_SOCKET, name, &value, sizeof value) != 0)
        return failFromErrno();
    return 0;
}

int LinuxPlatform::getSocketOption(SocketHandle socket, SocketOption option, int& value)
{
    int name = 0;
    const auto descriptor = optionTarget(socket, option, name);
    if (!descriptor)
        return kSocketError;
    int current = 0;
    socklen_t length = sizeof current;
    if (::getsockopt(descriptor->fd, SOL_SOCKET, name, &current, &length) != 0)
        return failFromErrno();
    // Linux reports twice the receive-buffer size it was given.
    value = option == SocketOption::ReceiveBuffer ? current / 2 : current;
    return 0;
}

int LinuxPlatform::bind(SocketHandle socket, Ipv4 address, std::uint16_t port)
{
    const auto descriptor = sockets().find(socket);
    if (!descriptor)
        return fail(wsa::kNotSocket);
    const sockaddr_in in = socketAddress(address, port);
    if (::bind(descriptor->fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0)
        return failFromErrno();
    return 0;
}

int LinuxPlatform::sendTo(SocketHandle socket, const void* data, int length, Ipv4 address, std::uint16_t port)
{
    const auto descriptor = sockets().find(socket);
    if (!descriptor)
        return fail(wsa::kNotSocket);
    if (length < 0 || (data == nullptr && length > 0))
        return fail(wsa::kFault);
    const sockaddr_in to = socketAddress(address, port);
    const ssize_t sent = ::sendto(descriptor->fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0)
        return failFromErrno();
    return static_cast<int>(sent);
}

int LinuxPlatform::receiveFrom(SocketHandle socket, void* buffer, int capacity, Ipv4& sender)
{
    const auto descriptor = sockets().find(socket);
    if (!descriptor)
        return fail(wsa::kNotSocket);
    if (capacity < 0 || (buffer == nullptr && capacity > 0))
        return fail(wsa::kFault);
    for (;;) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the result is the datagram's real length, so an over-long
        // one is recognised (and, being read, dropped).
        const ssize_t received = ::recvfrom(descriptor->fd, buffer, static_cast<std::size_t>(capacity), MSG_TRUNC,
            reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A close from another thread wakes the call through shutdown; what it
        // returns then is no datagram.
        if (descriptor->closed.load())
            return fail(wsa::kInterrupted);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return failFromErrno();
        }
        if (received > capacity)
            return fail(wsa::kMessageTooLong);
        sender = from.sin_addr.s_addr;
        return static_cast<int>(received);
    }
}

int LinuxPlatform::closeSocket(SocketHandle socket)
{
    const auto descriptor = sockets().take(socket);
    if (!descriptor)
        return fail(wsa::kNotSocket);
    descriptor->closed.store(true);
    // Wakes a receive blocked in another thread; the fd itself is closed when
    // the last user lets go of the descriptor, so it cannot be reused under it.
    ::shutdown(descriptor->fd, SHUT_RDWR);
    return 0;
}

int LinuxPlatform::lastSocketError()
{
    return t_lastError;
}

} // namespace platform
