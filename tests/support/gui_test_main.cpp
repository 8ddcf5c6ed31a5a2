#include "netlab.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CORVANEL_ADDRESS_SANITIZER)
// Qt 5.15's offscreen platform plugin leaves its screen and cursor objects
// behind when the application ends. Qt is built without frame pointers, so
// only full unwinding shows the plugin in the allocation stacks.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
#endif

int main(int argc, char** argv)
{
    // Before any thread exists (QApplication starts some): unshare only affects the calling thread.
    if (!netlab::isolateProcess())
        std::fprintf(stderr, "note: not isolated (%s); tests that send will %s\n", netlab::isolationFailure().c_str(),
                     netlab::isolationRequired() ? "fail" : "be skipped");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
