/*
 * Drives UdpBroadcaster and getLocalIPv4Addresses against a FakePlatform that the fixture installs
 * through ScopedPlatform. Sockets, library start and cleanup, incoming datagrams and the adapter
 * list are all scripted and counted by the fake. Tests make single steps fail with failSocketCall
 * or the adapter fields. They then check the exact lines ConsoleWrites captures from stdout and
 * stderr, and the fake's counts of open sockets, startups and cleanups. ReceivedDatagrams collects
 * datagrams on the receive thread, and tests read them once waitFor sees enough; three
 * parameterized suites run one body over each failing step of init, broadcast and enumeration.
 */
#include "console_writes.h"
#include "network/udp_broadcaster.h"

#include "fake_platform.h"
#include "received_datagrams.h"
#include "test_text.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

using fake::FakePlatform;
using fake::SocketCall;
using platform::OperStatus;
using testsupport::bytesOf;
using testsupport::occurrences;
using testsupport::waitFor;

namespace {
// Distinct send and receive ports, so a test can tell from a port which of the two a call used.
constexpr std::uint16_t kSendPort = 21088;
constexpr std::uint16_t kReceivePort = 21089;

class UdpBroadcasterTest : public testing::Test {
protected:
    FakePlatform os;
    // Declared after os, so it is destroyed first and the fake outlives the scope that installs
    // it.
    platform::ScopedPlatform scoped { os };
};
} // namespace

TEST_F(UdpBroadcasterTest, InitBindsTheReceivePortAndReports)
{
    UdpBroadcaster channel(kSendPort, kReceivePort);
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    ASSERT_TRUE(channel.init());
    // Beside its two lines, init starts the socket library once and opens only the receive socket.
    EXPECT_EQ(stdoutWrites.take(), "UDP Broadcaster initialized successfully\nSend port: 21088, Receive port: 21089\n");
    EXPECT_EQ(os.startups(), 1);
    EXPECT_EQ(os.openSockets(), 1);
}

struct InitFailure {
    const char* name;
    SocketCall call; // Startup: the library start fails
    int error;
    std::string line;
};

// googletest prints parameters through PrintTo; printing only the step's name keeps failure
// messages short.
void PrintTo(const InitFailure& step, std::ostream* out)
{
    *out << step.name;
}

class UdpBroadcasterInitFailure : public UdpBroadcasterTest, public testing::WithParamInterface<InitFailure> { };

TEST_P(UdpBroadcasterInitFailure, ReportsAndReleasesEverything)
{
    const InitFailure& failure = GetParam();
    // Library start is not a socket call, so its failure is scripted through startupResult instead
    // of failSocketCall.
    if (failure.call == SocketCall::Startup)
        os.startupResult = failure.error;
    else
        os.failSocketCall(failure.call, failure.error);
    // Opened outside the block so that what the channel's destructor writes at the block's end
    // lands in it too.
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    {
        UdpBroadcaster channel(kSendPort, kReceivePort);
        testsupport::ConsoleWrites stderrWrites(std::cerr);
        EXPECT_FALSE(channel.init());
        EXPECT_EQ(stderrWrites.take(), failure.line + "\n");
        EXPECT_EQ(stdoutWrites.take(), "");
        EXPECT_EQ(os.openSockets(), 0);
        // A failed init has already undone its own setup by the time it returns: no socket stays
        // open, and each library start has its cleanup.
        EXPECT_EQ(os.cleanups(), os.startups());
    }
    EXPECT_EQ(stdoutWrites.take(), "") << "a channel that never started writes nothing at exit";
    EXPECT_EQ(os.cleanups(), os.startups());
}

// Test names come from each step's name field.
INSTANTIATE_TEST_SUITE_P(Steps, UdpBroadcasterInitFailure,
    testing::Values(InitFailure { "Startup", SocketCall::Startup, 10091, "WSAStartup failed: 10091" },
        InitFailure { "Create", SocketCall::Create, 10024, "Create receive socket failed: 10024" },
        InitFailure { "Bind", SocketCall::Bind, 10048, "Bind receive socket failed: 10048" }),
    [](const testing::TestParamInfo<InitFailure>& param) { return std::string(param.param.name); });

TEST_F(UdpBroadcasterTest, RefusedAddressReuseIsReportedAndInitGoesOn)
{
    // A refused address reuse is only reported; init goes on to bind and still returns true.
    os.failSocketCall(SocketCall::SetReuseAddress, 10042);
    UdpBroadcaster channel(kSendPort, kReceivePort);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_TRUE(channel.init());
    EXPECT_EQ(stderrWrites.take(), "Set receive socket reuse addr failed: 10042\n");
}

TEST_F(UdpBroadcasterTest, TakenPortFailsTheBind)
{
    UdpBroadcaster first(kSendPort, kReceivePort);
    ASSERT_TRUE(first.init());
    os.failSocketCall(SocketCall::SetReuseAddress, 10042); // the second socket cannot share the port
    UdpBroadcaster second(kSendPort, kReceivePort);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_FALSE(second.init());
    // Both lines, in this order: reuse refused, then the bind of the port the first channel holds
    // fails with 10048.
    EXPECT_EQ(stderrWrites.take(), "Set receive socket reuse addr failed: 10042\nBind receive socket failed: 10048\n");
}

TEST_F(UdpBroadcasterTest, InitializedButNeverStartedReleasesSilently)
{
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    {
        UdpBroadcaster channel(kSendPort, kReceivePort);
        ASSERT_TRUE(channel.init());
        // Drops init's report, so only what the destructor writes is checked below.
        stdoutWrites.take();
    }
    EXPECT_EQ(stdoutWrites.take(), "");
    EXPECT_EQ(os.openSockets(), 0);
    // A channel that was only initialized closes its socket and cleans up the library once, and it
    // writes no line.
    EXPECT_EQ(os.cleanups(), 1);
}

TEST_F(UdpBroadcasterTest, RepeatedInitKeepsOneSocketAndOneLibraryStart)
{
    UdpBroadcaster channel(kSendPort, kReceivePort);
    ASSERT_TRUE(channel.init());
    // A second init reports success without opening a second socket or starting the library again.
    EXPECT_TRUE(channel.init());
    EXPECT_EQ(os.openSockets(), 1);
    EXPECT_EQ(os.startups(), 1);
}

TEST_F(UdpBroadcasterTest, HandsDatagramsToTheHandlerWithAZeroAfterThem)
{
    ReceivedDatagrams received;
    UdpBroadcaster channel(kSendPort, kReceivePort);
    ASSERT_TRUE(channel.init());
    channel.setReceiveCallback(received.handler());
    channel.start();

    const std::string largest(1499, 'x');
    // An empty datagram is ignored, so "hello" is the first one the handler sees.
    os.deliver(kReceivePort, fake::ip("10.0.0.7"), {});
    os.deliver(kReceivePort, fake::ip("10.0.0.7"), bytesOf("hello"));
    // 1499 bytes is the longest payload that reaches the handler; 1500 is refused in
    // OversizedDatagramIsDroppedWithItsError.
    os.deliver(kReceivePort, fake::ip("10.9.8.7"), bytesOf(largest));
    ASSERT_TRUE(waitFor([&] { return received.count() >= 2; })) << "handler saw " << received.count();

    // The receive thread may still be running, so the list is read under its mutex.
    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.datagrams.size(), 2u) << "the empty datagram must be ignored";
    EXPECT_EQ(received.datagrams[0].sender, "10.0.0.7");
    EXPECT_EQ(received.datagrams[0].bytes, "hello");
    EXPECT_TRUE(received.datagrams[0].zeroAfter);
    EXPECT_EQ(received.datagrams[1].sender, "10.9.8.7");
    EXPECT_EQ(received.datagrams[1].bytes, largest);
    EXPECT_TRUE(received.datagrams[1].zeroAfter);
}

TEST_F(UdpBroadcasterTest, ShortDatagramAfterALongOneEndsWithAZero)
{
    // The buffer still holds the longer datagram's bytes behind the short one.
    ReceivedDatagrams received;
    UdpBroadcaster channel(kSendPort, kReceivePort);
    ASSERT_TRUE(channel.init());
    channel.setReceiveCallback(received.handler());
    channel.start();
    os.deliver(kReceivePort, fake::ip("10.0.0.7"), bytesOf("NAME:a much longer datagram"));
    // "NAME:b" is 6 bytes. Index 6 of the buffer held the space from the first datagram, yet the
    // handler must see a zero there.
    os.deliver(kReceivePort, fake::ip("10.0.0.7"), bytesOf("NAME:b"));
    ASSERT_TRUE(waitFor([&] { return received.count() >= 2; })) << "handler saw " << received.count();
    const auto datagrams = received.snapshot();
    EXPECT_EQ(datagrams[1].bytes, "NAME:b");
    EXPECT_TRUE(datagrams[1].zeroAfter);
}

TEST_F(UdpBroadcasterTest, OversizedDatagramIsDroppedWithItsError)
{
    ReceivedDatagrams received;
    UdpBroadcaster channel(kSendPort, kReceivePort);
    ASSERT_TRUE(channel.init());
    channel.setReceiveCallback(received.handler());
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    channel.start();
    // One byte over the largest accepted size: the receive fails with 10040, the line goes to
    // stderr, and nothing reaches the handler.
    os.deliver(kReceivePort, fake::ip("10.0.0.7"), std::vector<std::uint8_t>(1500, 'y'));
    os.deliver(kReceivePort, fake::ip("10.0.0.7"), bytesOf("after"));
    // "after" reaching the handler shows that the loop kept reading once the oversized datagram
    // was dropped.
    ASSERT_TRUE(waitFor([&] { return received.count() >= 1; }));
    EXPECT_EQ(stderrWrites.take(), "Receive error: 10040\n");
    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.datagrams.size(), 1u);
    EXPECT_EQ(received.datagrams[0].bytes, "after");
}

TEST_F(UdpBroadcasterTest, OtherReceiveErrorsAreReportedAndTheLoopGoesOn)
{
    ReceivedDatagrams received;
    UdpBroadcaster channel(kSendPort, kReceivePort);
    ASSERT_TRUE(channel.init());
    channel.setReceiveCallback(received.handler());
    // The last argument is the number of calls that fail (three in
    // ReceiveBufferFailuresAreReportedAndStartGoesOn gives three lines). Here only the first
    // receive fails.
    os.failSocketCall(SocketCall::Receive, 10054, 1);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    channel.start();
    os.deliver(kReceivePort, fake::ip("10.0.0.7"), bytesOf("next"));
    ASSERT_TRUE(waitFor([&] { return received.count() >= 1; }));
    EXPECT_EQ(stderrWrites.take(), "Receive error: 10054\n");
}

TEST_F(UdpBroadcasterTest, WithoutHandlerDatagramsAreDroppedSilently)
{
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    {
        UdpBroadcaster channel(kSendPort, kReceivePort);
        ASSERT_TRUE(channel.init());
        channel.start();
        os.deliver(kReceivePort, fake::ip("10.0.0.7"), bytesOf("nobody listens"));
        // No handler is set. The datagram is still taken off the socket, which the fake's queue
        // emptying shows, and nothing is written.
        EXPECT_TRUE(waitFor([&] { return os.pendingDatagrams(kReceivePort) == 0; }))
            << "the receive thread never took the datagram";
    }
    EXPECT_EQ(stderrWrites.take(), "");
}

TEST_F(UdpBroadcasterTest, StartSetsTheReceiveBufferAndStartsOneThread)
{
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    {
        UdpBroadcaster channel(kSendPort, kReceivePort);
        ASSERT_TRUE(channel.init());
        channel.start();
        // The size start asks for: 262144 bytes, that is 256 times 1024.
        EXPECT_EQ(channel.getReceiveBufferSize(), 262144);
        // On a running channel, start only writes "Already running!". The destructor at the
        // block's end then stops the single thread.
        channel.start();
    }
    const std::string out = stdoutWrites.take();
    EXPECT_EQ(occurrences(out, "Already running!\n"), 1u) << out;
    EXPECT_EQ(occurrences(out, "UDP Broadcaster started\n"), 1u) << out;
    EXPECT_EQ(occurrences(out, "Receive thread started in blocking mode\n"), 1u) << out;
    EXPECT_EQ(occurrences(out, "Blocking receive thread started, listening on port 21089\n"), 1u) << out;
    EXPECT_EQ(occurrences(out, "Blocking receive thread ended\n"), 1u) << out;
    // "UDP Broadcaster started" precedes the blocking-mode line. The listening line comes from the
    // receive thread, so it is only counted.
    EXPECT_LT(out.find("UDP Broadcaster started\n"), out.find("Receive thread started in blocking mode\n")) << out;
}

TEST_F(UdpBroadcasterTest, ReceiveBufferFailuresAreReportedAndStartGoesOn)
{
    UdpBroadcaster channel(kSendPort, kReceivePort);
    ASSERT_TRUE(channel.init());
    os.failSocketCall(SocketCall::SetReceiveBuffer, 10055, 1);
    // Setting the size fails once, and getting it fails three times: before the set, after it, and
    // inside getReceiveBufferSize below; that accounts for the four lines.
    os.failSocketCall(SocketCall::GetReceiveBuffer, 10042, 3);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    channel.start();
    // With its get failing, getReceiveBufferSize gives -1, and start still went on.
    EXPECT_EQ(channel.getReceiveBufferSize(), -1);
    EXPECT_EQ(stderrWrites.take(),
        "get receive buffer failed: 10042\n"
        "set receive buffer failed: 10055\n"
        "get receive buffer failed: 10042\n"
        "get receive buffer failed: 10042\n");
}

TEST_F(UdpBroadcasterTest, StopEndsTheBlockedReceiveAndReleasesTheLibrary)
{
    auto channel = std::make_unique<UdpBroadcaster>(kSendPort, kReceivePort);
    ASSERT_TRUE(channel->init());
    channel->start();
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    // Destroying the channel stops it: the blocked receive ends first, and the stop line comes
    // last.
    channel.reset();
    const std::string out = stdoutWrites.take();
    const auto ended = out.find("Blocking receive thread ended\n");
    ASSERT_NE(ended, std::string::npos) << out;
    EXPECT_EQ(out.substr(ended), "Blocking receive thread ended\nUDP Broadcaster stopped\n");
    EXPECT_EQ(os.openSockets(), 0);
    // One cleanup matches init's one library start, and no socket stays open.
    EXPECT_EQ(os.cleanups(), 1);
}

// A handler that ends the process runs the global channels' stop on the
// receive thread itself: it must not try to join itself.
TEST_F(UdpBroadcasterTest, StopOnTheReceiveThreadDoesNotAbort)
{
    // The threadsafe style re-runs the test binary for the child, so the child begins with a
    // single thread before it starts a receive thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 can only come from the handler's std::exit, since 4 means init failed and 3 that
    // the process outlived the hang timeout. Port 52380 is where g_textChannel receives, so the
    // handler, and the global channels' destructors that its exit runs, execute on the receive
    // thread.
    EXPECT_EXIT(
        {
            if (!g_textChannel.init())
                std::_Exit(4);
            g_textChannel.setReceiveCallback([](std::string, const char*, int) { std::exit(0); });
            g_textChannel.start();
            os.deliver(52380, fake::ip("10.0.0.7"), bytesOf("bye"));
            std::this_thread::sleep_for(testsupport::kHangTimeout);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(UdpBroadcasterTest, BroadcastSendsOnceFromEveryLocalAddress)
{
    os.adapters = {
        fake::adapter(u"lo", OperStatus::Up, {}, { { "127.0.0.1", 8 } }),
        fake::adapter(u"eth0", OperStatus::Up, { 0, 1, 2, 3, 4, 5 }, { { "10.1.0.5", 24 }, { "10.2.0.5", 16 } }),
        fake::adapter(u"eth1", OperStatus::Down, { 0, 1, 2, 3, 4, 6 }, { { "10.3.0.5", 24 } }),
    };
    // No init call: broadcast needs neither the receive socket nor start, and it sends to the
    // first port given.
    UdpBroadcaster channel(52380, 52381);
    // The literal is split after \x02 so that the E that follows is not read as a further hex
    // digit of that escape.
    const std::string payload("\x02"
                              "ENQ:network\xFF\x03",
        14);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_TRUE(channel.broadcast(payload.data(), static_cast<int>(payload.size())));
    EXPECT_EQ(stderrWrites.take(), "");

    const auto sent = os.sent();
    ASSERT_EQ(sent.size(), 2u);
    const char* sources[] = { "10.1.0.5", "10.2.0.5" };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].from, fake::ip(sources[i]));
        EXPECT_EQ(sent[i].to, fake::ip("255.255.255.255"));
        // 52380 is the send port, the first constructor argument.
        EXPECT_EQ(sent[i].toPort, 52380);
        EXPECT_EQ(std::string(sent[i].bytes.begin(), sent[i].bytes.end()), payload);
    }
    // Each per-address send socket is closed after its send.
    EXPECT_EQ(os.openSockets(), 0);
}

TEST_F(UdpBroadcasterTest, BroadcastWithoutUsableAddressSendsNothing)
{
    os.adapters = { fake::adapter(u"lo", OperStatus::Up, {}, { { "127.0.0.1", 8 } }),
        fake::adapter(u"eth1", OperStatus::Down, { 0, 1, 2, 3, 4, 6 }, { { "10.3.0.5", 24 } }) };
    UdpBroadcaster channel(kSendPort, kReceivePort);
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    // Having no address to send from still counts as success, with no line on either stream.
    EXPECT_TRUE(channel.broadcast("x", 1));
    EXPECT_EQ(stderrWrites.take(), "");
    EXPECT_EQ(stdoutWrites.take(), "");
    EXPECT_TRUE(os.sent().empty());
}

struct BroadcastFailure {
    const char* name;
    SocketCall call;
    int error;
    const char* text;
};

void PrintTo(const BroadcastFailure& step, std::ostream* out)
{
    *out << step.name;
}

class UdpBroadcasterBroadcastFailure : public UdpBroadcasterTest,
                                       public testing::WithParamInterface<BroadcastFailure> { };

TEST_P(UdpBroadcasterBroadcastFailure, ReportsForEachAddressAndClosesItsSockets)
{
    const BroadcastFailure& failure = GetParam();
    os.adapters
        = { fake::adapter(u"eth0", OperStatus::Up, { 0, 1, 2, 3, 4, 5 }, { { "10.1.0.5", 24 }, { "10.2.0.5", 16 } }) };
    os.failSocketCall(failure.call, failure.error);
    UdpBroadcaster channel(kSendPort, kReceivePort);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    // The failure hits each of the two addresses separately, so the line comes twice and broadcast
    // still returns true.
    EXPECT_TRUE(channel.broadcast("x", 1));
    const std::string line = failure.text + std::to_string(failure.error) + "\n";
    EXPECT_EQ(stderrWrites.take(), line + line);
    EXPECT_TRUE(os.sent().empty());
    // A send socket is closed even when the option, bind or send step fails.
    EXPECT_EQ(os.openSockets(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, UdpBroadcasterBroadcastFailure,
    testing::Values(BroadcastFailure { "Create", SocketCall::Create, 10024, "Create send socket failed: " },
        BroadcastFailure { "Option", SocketCall::SetBroadcast, 10042, "Set broadcast option failed: " },
        BroadcastFailure { "Bind", SocketCall::Bind, 10049, "Bind send socket to interface failed: " },
        BroadcastFailure { "Send", SocketCall::SendTo, 10051, "Broadcast failed: " }),
    [](const testing::TestParamInfo<BroadcastFailure>& param) { return std::string(param.param.name); });

TEST_F(UdpBroadcasterTest, BroadcastRejectsANegativeLength)
{
    os.adapters = { fake::adapter(u"eth0", OperStatus::Up, { 0, 1, 2, 3, 4, 5 }, { { "10.1.0.5", 24 } }) };
    UdpBroadcaster channel(kSendPort, kReceivePort);
    // A negative length sends nothing, yet broadcast still returns true.
    EXPECT_TRUE(channel.broadcast("x", -1));
    EXPECT_TRUE(os.sent().empty());
}

TEST_F(UdpBroadcasterTest, LocalAddressesOfAdaptersThatAreUpInPlatformOrder)
{
    os.adapters = {
        fake::adapter(u"eth2", OperStatus::Up, {}, { { "192.168.7.9", 24 } }),
        fake::adapter(u"lo", OperStatus::Up, {}, { { "127.0.0.1", 8 }, { "127.0.0.2", 8 } }),
        fake::adapter(u"eth0", OperStatus::Dormant, {}, { { "10.0.0.1", 24 } }),
        fake::adapter(u"eth1", OperStatus::Up, {}, { { "169.254.3.4", 16 }, { "10.4.0.1", 8 } }),
    };
    EXPECT_EQ(
        getLocalIPv4Addresses(), (std::vector<std::string> { "192.168.7.9", "127.0.0.2", "169.254.3.4", "10.4.0.1" }));
}

struct EnumerationFailure {
    const char* name;
    std::uint32_t sizeQueryResult;
    bool allocationFails;
    std::uint32_t fillResult;
    bool noAdapters;
    const char* line;
};

void PrintTo(const EnumerationFailure& step, std::ostream* out)
{
    *out << step.name;
}

class LocalAddressFailure : public UdpBroadcasterTest, public testing::WithParamInterface<EnumerationFailure> { };

TEST_P(LocalAddressFailure, ReportsAndReturnsNothing)
{
    const EnumerationFailure& failure = GetParam();
    // NoAdapter leaves the list empty. The other steps give one adapter that is up, then make one
    // step of the enumeration fail.
    if (!failure.noAdapters)
        os.adapters = { fake::adapter(u"eth0", OperStatus::Up, {}, { { "10.1.0.5", 24 } }) };
    os.adapterSizeQueryResult = failure.sizeQueryResult;
    os.adapterAllocationFails = failure.allocationFails;
    os.adapterFillResult = failure.fillResult;
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_TRUE(getLocalIPv4Addresses().empty());
    EXPECT_EQ(stderrWrites.take(), std::string(failure.line) + "\n");
}

// Each step ends with an empty result and one exact stderr line. The Fill lines keep two spaces
// before the code, and 0xC0000001 is printed unsigned as 3221225473.
INSTANTIATE_TEST_SUITE_P(Steps, LocalAddressFailure,
    testing::Values(EnumerationFailure { "NoAdapter", 0, false, 0, true, "222" },
        EnumerationFailure { "SizeQuery", 87, false, 0, false, "222" },
        EnumerationFailure { "Allocation", 0, true, 0, false, "11" },
        EnumerationFailure { "Fill", 0, false, 31, false, "GetAdaptersAddresses  31" },
        EnumerationFailure { "FillUnsigned", 0, false, 0xC0000001u, false, "GetAdaptersAddresses  3221225473" }),
    [](const testing::TestParamInfo<EnumerationFailure>& param) { return std::string(param.param.name); });
