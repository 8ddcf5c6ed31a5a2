// How the window brings up its two channels: the text channel first, each on
// its own, and neither able to stop the window from opening.
#include "console_writes.h"
#include "discovery/text_frames.h"
#include "discovery/text_reply_handler.h"
#include "test_frames.h"
#include "test_text.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

using testsupport::bytesOf;
using testsupport::occurrences;
using testsupport::searchReplyFrame;
using testsupport::waitFor;
using uitest::processPlatform;
using uitest::Window;

namespace {

const std::string kSearchReply = searchReplyFrame(
    R"({"sn":"1","mac":"AA:BB:CC:DD:EE:01","version":"v","typeID":"S","submask":"m","gateway":"g"})");

// From here on this process cannot create a thread, as when the system has
// none left. A limit of no processes binds every user but root, so root gives
// up its identity first. Only for a child process that ends soon after.
void forbidNewThreads()
{
    const rlimit none { 0, 0 };
    if (::setrlimit(RLIMIT_NPROC, &none) != 0 || (::getuid() == 0 && ::setuid(65534) != 0))
        std::_Exit(2);
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        return;
    }
    std::_Exit(3); // threads still start: the test would prove nothing
}

// One channel's port is held by someone else without sharing it: that channel
// is never started, and the window opens with the other one working.
struct BlockedChannel {
    const char* name;
    std::uint16_t blockedPort;
    std::uint16_t otherPort;
    std::string otherDatagram;
};

class OneChannelCannotBind : public testing::TestWithParam<BlockedChannel> { };

TEST_P(OneChannelCannotBind, TheOtherChannelWorksOnItsOwn)
{
    const BlockedChannel& c = GetParam();
    auto& os = processPlatform();
    const platform::SocketHandle squatter = os.udpSocket();
    ASSERT_EQ(os.bind(squatter, 0, c.blockedPort), 0);

    testsupport::ConsoleWrites stderrWrites(std::cerr);
    Window w;
    const std::string err = stderrWrites.take();
    // A channel started without its socket would complain about that socket's buffer.
    EXPECT_EQ(occurrences(err, "receive buffer failed"), 0u) << err;
    EXPECT_EQ(occurrences(err, "Failed to initialize UDP broadcaster\n"), 1u) << err;
    const auto reason = err.find("Bind receive socket failed: 10048\n");
    ASSERT_NE(reason, std::string::npos) << err;
    EXPECT_LT(reason, err.find("Failed to initialize UDP broadcaster\n")) << err;
    EXPECT_TRUE(w.window->isVisible());

    os.deliver(c.otherPort, fake::ip("10.0.0.10"), bytesOf(c.otherDatagram));
    EXPECT_TRUE(waitFor([&] { return w.table->rowCount() == 1; })) << "the other channel works on its own";
}

INSTANTIATE_TEST_SUITE_P(ChannelStartup, OneChannelCannotBind,
    testing::Values(BlockedChannel { "TextChannel", 52380, 21089, kSearchReply },
        BlockedChannel { "SearchChannel", 21089, 52380, buildTextFrame({ { "MAC", "AA:BB:CC:DD:EE:02" } }) }),
    [](const testing::TestParamInfo<BlockedChannel>& param) { return std::string(param.param.name); });

TEST(ChannelStartup, TextChannelIsSetUpBeforeTheSearchChannel)
{
    auto& os = processPlatform();
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    Window w;
    // Each receive thread has written its first line before it hands over a datagram.
    os.deliver(52380, fake::ip("10.0.0.20"), bytesOf(buildTextFrame({ { "MAC", "AA:BB:CC:DD:EE:02" } })));
    os.deliver(21089, fake::ip("10.0.0.10"), bytesOf(kSearchReply));
    const bool bothHeard = waitFor([&] { return w.table->rowCount() == 2; });
    const std::string out = stdoutWrites.take();
    ASSERT_TRUE(bothHeard) << out;

    const auto textInit = out.find("Send port: 52380, Receive port: 52380\n");
    const auto searchInit = out.find("Send port: 21088, Receive port: 21089\n");
    ASSERT_NE(textInit, std::string::npos) << out;
    ASSERT_NE(searchInit, std::string::npos) << out;
    EXPECT_LT(textInit, searchInit) << out;
    EXPECT_LT(out.find("UDP Broadcaster started\n"), searchInit) << "the text channel starts first\n" << out;
}

TEST(ChannelStartup, ReceiveThreadsThatCannotStartAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            processPlatform();
            forbidNewThreads();
            std::_Exit(initTextChannel() == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Failed to start UDP broadcaster: [^\n]+\n");
    // The window still opens, without either channel's replies.
    EXPECT_EXIT(
        {
            processPlatform();
            forbidNewThreads();
            Window w;
            std::_Exit(w.window->isVisible() ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "Failed to start UDP broadcaster: [^\n]+\n(.*\n)?Failed to start UDP broadcaster: ");
}

} // namespace
