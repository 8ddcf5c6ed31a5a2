// Access Web, then closing the program at once: the page being opened uses the
// desktop services, which go with the application object, so the program
// waits for the opening and then exits cleanly, its channels stopped.

#include "netlab.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(AccessWebExit, TheOpeningEndsBeforeTheProgramDoes)
{
    NETLAB_REQUIRE_ISOLATION();
    // Openings that end at once and ones that take longer than the exit;
    // several rounds, as the exit lands at different points of them.
    for (const int delayMs : { 0, 0, 0, 0, 0, 20, 20, 200, 200 }) {
        const std::string out = netlab::shOutput("QT_QPA_PLATFORM=offscreen " ACCESS_WEB_EXIT_PROBE " "
            + std::to_string(delayMs) + " 2>&1; echo \"exit=$?\"");
        const std::size_t opened = out.find("opened http://10.64.5.7\n");
        const std::size_t mainReturns = out.find("main returns\n");
        ASSERT_NE(opened, std::string::npos) << delayMs << " ms:\n" << out;
        ASSERT_NE(mainReturns, std::string::npos) << delayMs << " ms:\n" << out;
        EXPECT_LT(opened, mainReturns) << delayMs << " ms:\n" << out;
        // Both channels still stop, after the window has gone.
        EXPECT_EQ(count(out.substr(mainReturns), "UDP Broadcaster stopped\n"), 2u) << delayMs << " ms:\n" << out;
        EXPECT_NE(out.find("exit=0\n"), std::string::npos) << delayMs << " ms:\n" << out;
    }
}

} // namespace
