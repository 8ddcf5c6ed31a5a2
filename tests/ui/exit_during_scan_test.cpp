// Closing the program while a conflict scan runs: the scan's threads outlive
// the window and go on during the process exit, which must still end cleanly.

#include "netlab.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

TEST(ExitDuringScan, ProcessEndsCleanlyWhileTheScanStillRuns)
{
    NETLAB_REQUIRE_ISOLATION();
    netlab::Lab lab;
    const std::string bridge = lab.addSegment("10.64.3.1/24");
    ASSERT_EQ(netlab::sh("ip link set dev " + bridge + " alias 以太网"), 0);
    lab.addHostOn(bridge, "10.64.3.7/24");

    // Several rounds: the exit lands at different points of the scan.
    for (int round = 0; round < 3; ++round) {
        const std::string out
            = netlab::shOutput("QT_QPA_PLATFORM=offscreen " EXIT_DURING_SCAN_PROBE " 2>&1; echo \"exit=$?\"");
        EXPECT_NE(out.find("search pressed"), std::string::npos) << out;
        EXPECT_NE(out.find("main returns"), std::string::npos) << out;
        EXPECT_NE(out.find("UDP Broadcaster stopped"), std::string::npos) << out;
        EXPECT_NE(out.find("exit=0\n"), std::string::npos) << out;
    }
}
