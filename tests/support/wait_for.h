#pragma once

// Bounded waiting for tests: a condition polled until it holds or time is up.

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `done` every `interval` for up to `timeout`; false when it never held.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(5),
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
