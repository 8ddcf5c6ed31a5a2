#pragma once

// A bare POSIX UDP socket for tests that look at the wire without the
// program's own channel code.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace netlab {

class PlainUdpSocket {
public:
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::string from;
        int fromPort = 0;
    };

    // Binds to `address` ("0.0.0.0" for any) and `port` with SO_REUSEADDR and
    // SO_BROADCAST; error() is non-empty when that failed.
    PlainUdpSocket(const std::string& address, std::uint16_t port);
    ~PlainUdpSocket();
    PlainUdpSocket(const PlainUdpSocket&) = delete;
    PlainUdpSocket& operator=(const PlainUdpSocket&) = delete;

    const std::string& error() const { return error_; }
    bool sendTo(const std::vector<std::uint8_t>& bytes, const std::string& address, std::uint16_t port);
    // Waits at most `timeout` for one datagram.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout);
    // Collects datagrams until `count` of them came from `from` (any sender
    // when empty) or `timeout` has passed.
    std::vector<Datagram> receiveFrom(const std::string& from, std::size_t count, std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::string error_;
};

} // namespace netlab
