#pragma once

#include "network/conflict_scan.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

// Seams for tests and benchmarks. An empty function restores the default
// (std::this_thread::sleep_for; a plain std::thread).
using ScanPause = std::function<void(std::chrono::milliseconds)>;
using PingThreadStarter = std::function<std::thread(std::function<void()>)>;
void setScanPause(ScanPause pause);
void setPingThreadStarter(PingThreadStarter starter);

// The most ping threads and tasks one subnet of the last scan held at once.
struct ScanLoad {
    std::size_t peakThreads = 0;
    std::size_t peakTasks = 0;
};
ScanLoad lastScanLoad();
