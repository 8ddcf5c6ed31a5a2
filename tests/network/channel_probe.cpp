// A small program around the channel for the namespace tests, run as a child
// process inside a test namespace:
//   channel_probe broadcast <port> <text>  broadcasts <text> once from every local address
//   channel_probe exit-order               starts both global channels and returns from main,
//                                          marking on stdout which receive socket closes when
#include "network/udp_broadcaster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Forwards every call to the real back end and notes the closing of a socket
// bound to a port, so the order in which the channels stop shows on stdout.
class PortMarkingPlatform final : public platform::Platform {
public:
    explicit PortMarkingPlatform(platform::Platform& real) : real_(real) { }

    int socketStartup() override { return real_.socketStartup(); }
    void socketCleanup() override { real_.socketCleanup(); }
    platform::SocketHandle udpSocket() override { return real_.udpSocket(); }
    int setSocketOption(platform::SocketHandle s, platform::SocketOption o, int v) override
    {
        return real_.setSocketOption(s, o, v);
    }
    int getSocketOption(platform::SocketHandle s, platform::SocketOption o, int& v) override
    {
        return real_.getSocketOption(s, o, v);
    }
    int bind(platform::SocketHandle s, platform::Ipv4 a, std::uint16_t port) override
    {
        const int result = real_.bind(s, a, port);
        if (result == 0 && port != 0) {
            std::lock_guard lock(mutex_);
            ports_[s] = port;
        }
        return result;
    }
    int sendTo(platform::SocketHandle s, const void* d, int n, platform::Ipv4 a, std::uint16_t p) override
    {
        return real_.sendTo(s, d, n, a, p);
    }
    int receiveFrom(platform::SocketHandle s, void* b, int c, platform::Ipv4& from) override
    {
        {
            std::lock_guard lock(mutex_);
            auto it = ports_.find(s);
            if (it != ports_.end())
                ++receives_[it->second];
        }
        return real_.receiveFrom(s, b, c, from);
    }
    // How often a receive on the socket bound to `port` has begun.
    int receivesOn(int port)
    {
        std::lock_guard lock(mutex_);
        return receives_[port];
    }
    int closeSocket(platform::SocketHandle s) override
    {
        {
            std::lock_guard lock(mutex_);
            auto it = ports_.find(s);
            if (it != ports_.end()) {
                std::cout << ("closing receive socket of port " + std::to_string(it->second) + "\n") << std::flush;
                ports_.erase(it);
            }
        }
        return real_.closeSocket(s);
    }
    int lastSocketError() override { return real_.lastSocketError(); }
    std::uint32_t getAdaptersAddresses(std::uint32_t f, platform::AdapterBuffer* b, std::uint32_t& n) override
    {
        return real_.getAdaptersAddresses(f, b, n);
    }
    std::uint32_t getIpNetTable(platform::ArpBuffer* b, std::uint32_t& n) override { return real_.getIpNetTable(b, n); }
    bool allocateTable(platform::AdapterBuffer& b, std::uint32_t n) override { return real_.allocateTable(b, n); }
    bool allocateTable(platform::ArpBuffer& b, std::uint32_t n) override { return real_.allocateTable(b, n); }
    platform::IcmpHandle icmpCreateFile() override { return real_.icmpCreateFile(); }
    std::uint32_t icmpSendEcho(platform::IcmpHandle h, platform::Ipv4 d, const void* p, std::uint16_t n,
        std::uint32_t rs, platform::EchoReply& r, std::uint32_t t) override
    {
        return real_.icmpSendEcho(h, d, p, n, rs, r, t);
    }
    bool icmpCloseHandle(platform::IcmpHandle h) override { return real_.icmpCloseHandle(h); }

private:
    platform::Platform& real_;
    std::mutex mutex_;
    std::map<platform::SocketHandle, int> ports_;
    std::map<int, int> receives_; // port -> receives begun
};

void sendToLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

std::atomic<int> g_heard { 0 };

int exitOrder()
{
    // Never destroyed: the channels are stopped after main returns and still call it.
    static PortMarkingPlatform* const marking = new PortMarkingPlatform(platform::current());
    platform::installForProcess(*marking);
    if (!g_textChannel.init() || !g_searchChannel.init())
        return 2;
    g_textChannel.setReceiveCallback([](std::string, const char*, int) { g_heard |= 1; });
    g_searchChannel.setReceiveCallback([](std::string, const char*, int) { g_heard |= 2; });
    g_textChannel.start();
    g_searchChannel.start();
    // Both receive threads must be back in their receive call, past the
    // datagram each was sent, when main returns: then each has written all
    // its lines but the last, and only closing its socket ends it.
    sendToLoopback(52380);
    sendToLoopback(21089);
    const auto waiting = [] { return marking->receivesOn(52380) >= 2 && marking->receivesOn(21089) >= 2; };
    // Bounded (two minutes) only against a hang.
    for (int wait = 0; wait < 12000 && !waiting(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_heard != 3 || !waiting())
        return 3;
    std::cout << ("main returns\n") << std::flush;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "broadcast" && argc == 4) {
        UdpBroadcaster channel(std::stoi(argv[2]), 0);
        if (!channel.init())
            return 2;
        const std::string text = argv[3];
        channel.broadcast(text.data(), static_cast<int>(text.size()));
        return 0;
    }
    if (mode == "exit-order")
        return exitOrder();
    std::cerr << "usage: channel_probe broadcast <port> <text> | exit-order\n";
    return 1;
}
