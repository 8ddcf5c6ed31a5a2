// The channel and the adapter enumeration over real sockets, inside the test
// process's own network namespace and peers made by netlab.
#include "console_writes.h"
#include "network/local_adapter.h"
#include "network/udp_broadcaster.h"

#include "netlab.h"
#include "received_datagrams.h"
#include "test_text.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using testsupport::trimmed;
using testsupport::waitFor;

namespace {
// Every test in this file binds this one port. The channels are locals, so each is destroyed when
// its test ends.
constexpr int kPort = 47011;

// Sends one datagram to 127.0.0.1 of this namespace with a plain socket.
void sendLocal(int port, const std::string& bytes)
{
    // A fatal assertion in this helper returns only from the helper, and the calling test goes on
    // to its own checks.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    ASSERT_EQ(sent, static_cast<ssize_t>(bytes.size())) << "sendto: " << std::strerror(errno);
}

} // namespace

TEST(UdpBroadcasterNetns, BroadcastFromTwoAddressesArrivesTwice)
{
    NETLAB_REQUIRE_ISOLATION();
    netlab::Lab lab;
    const netlab::Host peer = lab.addPeer("10.31.0.1/24", "10.31.0.2/24");
    lab.addAddress(peer, "10.32.0.2/24");

    ReceivedDatagrams received;
    UdpBroadcaster channel(kPort, kPort);
    ASSERT_TRUE(channel.init());
    channel.setReceiveCallback(received.handler());
    channel.start();

    ASSERT_EQ(netlab::sh(peer.exec(CHANNEL_PROBE " broadcast " + std::to_string(kPort) + " hello")), 0);
    ASSERT_TRUE(waitFor([&] { return received.snapshot().size() >= 2; }))
        << "got " << received.snapshot().size() << " datagrams";
    // After the two expected copies, a short pause lets any third datagram arrive, so the exact
    // count below can catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto datagrams = received.snapshot();
    ASSERT_EQ(datagrams.size(), 2u);
    std::vector<std::string> senders;
    for (const auto& d : datagrams) {
        EXPECT_EQ(d.bytes, "hello");
        senders.push_back(d.sender);
    }
    // Arrival order between the two senders is not fixed, so the senders are sorted before the
    // comparison.
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(senders, (std::vector<std::string> { "10.31.0.2", "10.32.0.2" }));
}

// The text channel sends to the port it listens on, so it hears its own broadcasts.
TEST(UdpBroadcasterNetns, ChannelOnOnePortHearsItsOwnBroadcast)
{
    NETLAB_REQUIRE_ISOLATION();
    netlab::Lab lab;
    lab.addPeer("10.33.0.1/24", "10.33.0.2/24");

    ReceivedDatagrams received;
    UdpBroadcaster channel(kPort, kPort);
    ASSERT_TRUE(channel.init());
    channel.setReceiveCallback(received.handler());
    channel.start();
    ASSERT_TRUE(channel.broadcast("\x02ENQ:network\xFF\x03", 14));
    ASSERT_TRUE(waitFor([&] { return !received.snapshot().empty(); })) << "the own broadcast never came back";
    const auto datagrams = received.snapshot();
    EXPECT_EQ(datagrams[0].sender, "10.33.0.1");
    EXPECT_EQ(datagrams[0].bytes, std::string("\x02ENQ:network\xFF\x03", 14));
}

TEST(UdpBroadcasterNetns, DatagramSizesAndEmptyDatagram)
{
    NETLAB_REQUIRE_ISOLATION();
    ReceivedDatagrams received;
    UdpBroadcaster channel(kPort, kPort);
    ASSERT_TRUE(channel.init());
    channel.setReceiveCallback(received.handler());
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    channel.start();

    // 1499 bytes is the longest payload the handler gets. The 1500-byte datagram is refused with
    // an error line, and the loop reads on.
    const std::string largest(1499, 'a');
    sendLocal(kPort, "");
    sendLocal(kPort, std::string(1500, 'b'));
    sendLocal(kPort, largest);
    sendLocal(kPort, "end");
    // Four datagrams go out but only two reach the handler: the empty one is skipped silently, and
    // the oversized one only writes its error.
    const bool arrived = waitFor([&] { return received.snapshot().size() >= 2; });
    // Datagrams are handled in order, so once "end" has reached the handler the error line for the
    // 1500-byte datagram is already written.
    const std::string errors = stderrWrites.take();
    ASSERT_TRUE(arrived) << "got " << received.snapshot().size() << " datagrams";

    const auto datagrams = received.snapshot();
    ASSERT_EQ(datagrams.size(), 2u) << "the empty and the oversized datagram must not reach the handler";
    EXPECT_EQ(datagrams[0].sender, "127.0.0.1");
    EXPECT_EQ(datagrams[0].bytes, largest);
    // Even at 1499 bytes, the handler sees a zero byte after the payload.
    EXPECT_TRUE(datagrams[0].zeroAfter);
    EXPECT_EQ(datagrams[1].bytes, "end");
    // Exactly one error line is expected, because the empty datagram writes none.
    EXPECT_EQ(errors, "Receive error: 10040\n");
}

TEST(UdpBroadcasterNetns, StartTwiceSaysAlreadyRunning)
{
    NETLAB_REQUIRE_ISOLATION();
    auto channel = std::make_unique<UdpBroadcaster>(kPort, kPort);
    ASSERT_TRUE(channel->init());
    // The receive thread writes its first line whenever it gets to it, so the
    // lines are counted, not compared as one text.
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    channel->start();
    channel->start();
    channel.reset(); // joins the receive thread: its lines are all in
    const std::string out = stdoutWrites.take();
    // Counts the occurrences of line in out, moving past each match by the line's length so that
    // matches never overlap.
    auto count = [&out](const std::string& line) {
        int n = 0;
        for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + line.size()))
            ++n;
        return n;
    };
    EXPECT_EQ(count("UDP Broadcaster started\n"), 1) << out;
    EXPECT_EQ(count("Blocking receive thread started, listening on port "), 1) << out;
    EXPECT_EQ(count("Already running!\n"), 1) << out;
    // The first start writes this line before it returns, so the second start's line must follow
    // it. The listening line comes from the receive thread, so it is only counted.
    EXPECT_GT(out.find("Already running!\n"), out.find("Receive thread started in blocking mode\n")) << out;
}

TEST(UdpBroadcasterNetns, TakenPortFailsTheBind)
{
    NETLAB_REQUIRE_ISOLATION();
    // A socket without address reuse holds the port.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    // address is zero-filled apart from family and port, so the socket holds the port on every
    // local IPv4 address.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    UdpBroadcaster channel(kPort, kPort);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    const bool ok = channel.init();
    const std::string errors = stderrWrites.take();
    ::close(holder);
    EXPECT_FALSE(ok);
    // The real platform reports the taken port with the same code, 10048, as the fake platform's
    // bind failure.
    EXPECT_EQ(errors, "Bind receive socket failed: 10048\n");
}

// A second instance of the program binds the same ports.
TEST(UdpBroadcasterNetns, SecondChannelOnTheSamePortBinds)
{
    NETLAB_REQUIRE_ISOLATION();
    UdpBroadcaster first(kPort, kPort);
    // Both channels ask for address reuse before they bind, and that is what lets the second one
    // bind a port the first still holds.
    ASSERT_TRUE(first.init());
    UdpBroadcaster second(kPort, kPort);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    const bool bound = second.init();
    const std::string errors = stderrWrites.take();
    EXPECT_TRUE(bound) << errors;
    // Not even the reuse step may write an error.
    EXPECT_EQ(errors, "");
}

// The globals stop at process exit, the text channel first, each ending its blocked receive thread.
TEST(UdpBroadcasterNetns, ChannelsStopAtExitTextChannelFirst)
{
    NETLAB_REQUIRE_ISOLATION();
    // timeout bounds a probe that hangs at exit. echo appends the exit status, which is not 0 if
    // timeout had to end the probe.
    const std::string out = netlab::shOutput("timeout 240 " CHANNEL_PROBE " exit-order; echo exit=$?");
    // Only what the exiting globals write after main returns is compared; earlier output is cut
    // off.
    const auto from = out.find("main returns\n");
    ASSERT_NE(from, std::string::npos) << out;
    // 52380 is g_textChannel's receive port, so its block comes first. In each block the socket
    // close is written before the thread's end line.
    EXPECT_EQ(out.substr(from),
        "main returns\n"
        "closing receive socket of port 52380\n"
        "Blocking receive thread ended\n"
        "UDP Broadcaster stopped\n"
        "closing receive socket of port 21089\n"
        "Blocking receive thread ended\n"
        "UDP Broadcaster stopped\n"
        "exit=0\n")
        << out;
}

TEST(LocalAdapterNetns, RealEnumerationFindsTheAdapterNamedEthernet)
{
    NETLAB_REQUIRE_ISOLATION();
    netlab::Lab lab;
    lab.addPeer("10.41.0.1/24", "10.41.0.2/24"); // not named: must not be taken
    const netlab::Host peer = lab.addPeer("10.42.0.7/24", "10.42.0.1/24");
    // The alias marks this interface as the one to take. The default route through it supplies the
    // expected gateway 10.42.0.1.
    ASSERT_EQ(netlab::sh("ip link set dev " + peer.localIf + " alias '\u4EE5\u592A\u7F51' && ip route add default via "
                  + peer.address + " dev " + peer.localIf),
        0);
    // The third column of ip's brief link listing is the MAC; trimmed strips the trailing newline.
    const std::string mac = trimmed(netlab::shOutput("ip -br link show dev " + peer.localIf + " | awk '{print $3}'"));

    EXPECT_EQ(getBroadcastAddresses(), (SubnetMap { { "10.42.0.255", "255.255.255.0" } }));
    // getBroadcastAddresses also fills these globals, and they are read under their mutex.
    std::lock_guard lock(g_localNetMutex);
    EXPECT_EQ(g_localIp, "10.42.0.7");
    EXPECT_EQ(g_localNetmask, "255.255.255.0");
    EXPECT_EQ(g_localGateway, "10.42.0.1");
    // 17 characters (six two-digit hex bytes and five colons) plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", g_localMac[0], g_localMac[1], g_localMac[2],
        g_localMac[3], g_localMac[4], g_localMac[5]);
    EXPECT_EQ(text, mac);
}

TEST(UdpBroadcasterNetns, LocalAddressesAreThoseOfInterfacesThatAreUp)
{
    NETLAB_REQUIRE_ISOLATION();
    netlab::Lab lab;
    const netlab::Host up = lab.addPeer("10.51.0.1/24", "10.51.0.2/24");
    // A second address, in a /16, on the same up interface; it is listed right after the first.
    ASSERT_EQ(netlab::sh("ip addr add 10.52.0.1/16 dev " + up.localIf), 0);
    const netlab::Host down = lab.addPeer("10.53.0.1/24", "10.53.0.2/24");
    ASSERT_EQ(netlab::sh("ip link set " + down.localIf + " down"), 0);
    EXPECT_EQ(getLocalIPv4Addresses(), (std::vector<std::string> { "10.51.0.1", "10.52.0.1" }));
}
