#pragma once

// Bounded waiting for tests: a condition polled until it holds or time is up.

#include <chrono>
#include <thread>

namespace testsupport {

// How long a test waits for something that must happen before it calls it a
// hang. The bound only ends a hang: a busy machine with two cores can take
// seconds for what takes milliseconds on a free one, so it lies far above any
// machine's worst case and still inside ctest's time-out of 300 s per test.
inline constexpr std::chrono::milliseconds kHangTimeout = std::chrono::minutes(2);

// Polls `done` every `interval` for up to `timeout`; false when it never held.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds timeout = kHangTimeout,
    std::chrono::milliseconds interval = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace testsupport
