#pragma once

#include <functional>
#include <future>
#include <vector>

// Worker threads that their owner waits for when it goes, for work that must
// not outlive what it uses. Started and destroyed on one thread.
class WaitedWorkers {
public:
    WaitedWorkers() = default;
    // Waits for every worker still running.
    ~WaitedWorkers() = default;
    WaitedWorkers(const WaitedWorkers&) = delete;
    WaitedWorkers& operator=(const WaitedWorkers&) = delete;

    // Runs `task` on a thread of its own; throws std::system_error when the
    // thread cannot be created. Workers that have ended are let go here.
    void start(std::function<void()> task);

private:
    // Futures of std::async: each one's destructor waits for its thread.
    std::vector<std::future<void>> workers_;
};
