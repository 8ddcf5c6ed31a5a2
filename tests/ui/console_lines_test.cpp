// Every console line of the program reaches its stream as one write followed
// by a flush, so that the receive threads' lines never land inside it.
#include "ui/mainwindow.h"

#include "console_writes.h"
#include "dialogs/network_validation.h"
#include "discovery/text_frames.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

using testsupport::ConsoleWrites;
using testsupport::wholeLines;
using uitest::kNoText;
using uitest::processPlatform;
using uitest::q;
using uitest::Window;

namespace {

TEST(ConsoleLines, ChannelsThatCannotStartSayItInWholeLines)
{
    // The failure is armed and stderr captured before the window is built, because both channels
    // try to start, and print their failure lines, while it is constructed.
    processPlatform().failSocketCall(fake::SocketCall::Bind, platform::wsa::kAddressInUse, 2);
    ConsoleWrites err(std::cerr);
    Window w(false);
    // The text channel first, then the search channel.
    EXPECT_EQ(err.ofThisThread(),
        wholeLines({ "Bind receive socket failed: 10048", "Failed to initialize UDP broadcaster",
            "Bind receive socket failed: 10048", "Failed to initialize UDP broadcaster" }));
}

TEST(ConsoleLines, ConflictLineIsWhole)
{
    Window w(false);
    w.report(q("aa-bb-cc-dd-ee-02"), q("192.168.1.20"), kNoText, kNoText, kNoText, 0);
    // The capture starts after the report, so only the conflict's output is compared. The expected
    // line shows the row's MAC with its dashes dropped, aa-bb-cc-dd-ee-02 becoming aabbccddee02,
    // next to the conflict's own spelling.
    ConsoleWrites out(std::cout);
    w.window->showConflicts({ { "AA:BB:CC:DD:EE:01", "192.168.1.20" } });
    EXPECT_EQ(out.ofThisThread(), wholeLines({ "Ip:192.168.1.20conflict AA:BB:CC:DD:EE:01 aabbccddee02" }));
}

// One core output path: a label for the failure trace, the action that writes, and the lines it
// must write, each whole.
struct CoreLinesCase {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> lines;
};

TEST(ConsoleLines, CoreLinesAreWhole)
{
    const CoreLinesCase cases[] = {
        { "the enquiry's dump", [] { dumpFrame(std::string("\x02\x45NQ:network\xff\x03", 14)); },
            { "\\x2ENQ:network\\xff\\x3" } },
        { "a validation report",
            [] {
                std::string message;
                // Only what validation writes to stdout is checked here; the returned message is
                // left unread.
                validateNetworkConfig("8.8.8.8", "255.0.0.0", "8.0.0.1", message);
            },
            { "=== Network Configuration Validation ===", "IP Address: 8.8.8.8", "Subnet Mask: 255.0.0.0",
                "Gateway: 8.0.0.1", "", "[OK] Valid IP address format", "[OK] Valid subnet mask",
                "[OK] Valid gateway address format", "[OK] Gateway is in the same subnet",
                "[INFO] Using public IP address", "" } },
    };
    for (const CoreLinesCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture per case keeps each comparison to the writes of that case's own run on
        // this thread.
        ConsoleWrites out(std::cout);
        c.run();
        EXPECT_EQ(out.ofThisThread(), wholeLines(c.lines));
    }
}

} // namespace
