/*
 * Starts each task on its own std::async thread, first dropping futures whose threads have already
 * finished.
 */
#include "ui/waited_workers.h"

#include <algorithm>
#include <chrono>

void WaitedWorkers::start(std::function<void()> task)
{
    const auto ended = [](const std::future<void>& worker) {
        // A zero wait only polls, so finished workers are pruned without blocking on running ones.
        return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(), ended), workers_.end());
    workers_.push_back(std::async(std::launch::async, std::move(task)));
}
