#pragma once

// For widget tests that build the device list window: its constructor starts
// both UDP channels, which stop only at process exit. This installs an
// in-memory fake platform for the rest of the process, so the channels start
// on it and still find it when they stop after main() returns. Each test runs
// in a process of its own, so no state carries over between tests.

#include "fake_platform.h"
#include "platform/platform.h"

inline fake::FakePlatform& installOfflinePlatformForProcess()
{
    // Never destroyed: the channels' destructors run after every other static is gone.
    static fake::FakePlatform* const fakePlatform = [] {
        auto* created = new fake::FakePlatform;
        platform::installForProcess(*created);
        return created;
    }();
    return *fakePlatform;
}
