// A test process that dies without its static destructors cannot remove the
// private runtime folder it made for Qt; that folder must then lie in the
// build, which its removal cleans, and not pile up in /tmp.

#include "netlab.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(TestRuntimeDir, AProcessThatDiesLeavesNothingInTheTemporaryFolder)
{
    const testsupport::ScratchDir tmp("corvanel-tmpdir");
    const std::string out
        = netlab::shOutput("env -u XDG_RUNTIME_DIR TMPDIR=" + tmp.path() + " " DYING_TEST_PROBE " 2>&1");

    const std::string tag = "runtime folder: ";
    const std::size_t at = out.find(tag);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string runtime = out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
    EXPECT_EQ(runtime.rfind(CORVANEL_TEST_RUNTIME_ROOT "/corvanel-runtime.", 0), 0u) << runtime;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "left in the temporary folder, from: " << out;

    // What the dead process could not remove.
    if (runtime.rfind(CORVANEL_TEST_RUNTIME_ROOT "/", 0) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
}

} // namespace
