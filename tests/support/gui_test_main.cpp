#include "netlab.h"
#include "scratch_dir.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Qt 5.15's offscreen platform plugin never frees the screen and cursor it
// makes; the leak checker of the sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
    testsupport::usePrivateRuntimeDir(CORVANEL_TEST_RUNTIME_ROOT);
    // The program draws with the raster engine only. Left to itself, Qt's X11
    // plugin loads Mesa through GLX at start-up and unloads its driver at
    // exit, which then shows as a leak of an unknown module in the sanitizer
    // builds; the programs these tests start inherit the setting.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    // Before any thread exists (QApplication starts some): unshare only affects the calling thread.
    if (!netlab::isolateProcess())
        std::fprintf(stderr, "note: not isolated (%s); tests that send will %s\n", netlab::isolationFailure().c_str(),
            netlab::isolationRequired() ? "fail" : "be skipped");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
