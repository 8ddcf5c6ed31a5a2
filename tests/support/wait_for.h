#pragma once

// Bounded waiting for tests: a condition polled until it holds or time is up.
// On the thread of a Qt application the event loop runs between the polls:
// what the test waits for may come as a queued signal or a timer.

#include <chrono>
#include <thread>

#ifdef QT_CORE_LIB
#include <QCoreApplication>
#include <QThread>
#endif

namespace testsupport {

// How long a test waits for something that must happen before it calls it a
// hang. The bound only ends a hang: a busy machine with two cores can take
// seconds for what takes milliseconds on a free one, so it lies far above any
// machine's worst case and still inside ctest's time-out of 300 s per test.
inline constexpr std::chrono::milliseconds kHangTimeout = std::chrono::minutes(2);

// Runs the pending events when this is the thread of a Qt application.
inline void processPendingEvents()
{
#ifdef QT_CORE_LIB
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
#endif
}

// Polls `done` every `interval` for up to `timeout`, running the pending
// events in between (processPendingEvents); false when it never held.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds timeout = kHangTimeout,
    std::chrono::milliseconds interval = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        processPendingEvents();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace testsupport
