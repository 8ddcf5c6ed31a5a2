#include "netlab.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testsupport::usePrivateRuntimeDir(CORVANEL_TEST_RUNTIME_ROOT);
    // Before any thread exists: unshare only affects the calling thread.
    if (!netlab::isolateProcess())
        std::fprintf(stderr, "note: not isolated (%s); tests that send will %s\n", netlab::isolationFailure().c_str(),
            netlab::isolationRequired() ? "fail" : "be skipped");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
