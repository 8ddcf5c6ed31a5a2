// Run by test_runtime_dir_test: a test program with the tests' own main whose
// only test ends the process as a crash or a time-out would, without static
// destructors. It names the runtime folder it was given first.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

TEST(DyingTest, EndsWithoutStaticDestructors)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::printf("runtime folder: %s\n", runtime ? runtime : "(none)");
    std::fflush(stdout);
    std::_Exit(0);
}
