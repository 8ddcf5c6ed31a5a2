// Conflict scan figures: a real /24 sweep in a test namespace against the
// 600 ms pacing floor, and fake sweeps of growing subnets whose threads, tasks
// and resident memory must stay flat. Prints figures; asserts nothing timed.
//
//   conflict_scan_benchmark [--quick]   (--quick: the /24 and the /20 only)

#include "fake_platform.h"
#include "netlab.h"
#include "network/conflict_scan_testing.h"
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A "Name:   value kB" field of /proc/self/status, as a number.
long statusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    const std::size_t length = std::strlen(name);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    return -1;
}

// Resets VmHWM, so that each scenario reports its own peak.
void resetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    if (!(clear << "5" << std::flush)) {
        // Otherwise every scenario would report the peak of all before it.
        std::fprintf(stderr, "cannot reset the peak memory through /proc/self/clear_refs\n");
        std::exit(1);
    }
}

// Samples the process's thread count while a scan runs.
class ThreadSampler {
public:
    ThreadSampler()
        : thread_([this] {
              do {
                  peak_ = std::max(peak_.load(), statusField("Threads"));
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              } while (!stop_);
          })
    {
    }
    ~ThreadSampler() { finish(); }
    long finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_ { false };
    std::atomic<long> peak_ { 0 };
    std::thread thread_;
};

void realSweep()
{
    if (!netlab::isIsolated()) {
        std::printf("namespace /24: skipped (%s)\n", netlab::isolationFailure().c_str());
        return;
    }
    netlab::Lab lab;
    const std::string bridge = lab.addSegment("10.62.0.1/24");
    netlab::sh("ip link set dev " + bridge + " alias 以太网");
    for (const char* cidr : { "10.62.0.10/24", "10.62.0.20/24", "10.62.0.30/24" })
        lab.addHostOn(bridge, cidr);

    const long threadsBefore = statusField("Threads");
    ThreadSampler sampler;
    const auto start = Clock::now();
    const ConflictMap map = scanIpConflicts();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const long peakThreads = sampler.finish();
    std::printf("namespace /24: %.1f ms wall, %.3f x the 600 ms pacing floor, peak threads %ld "
                "(%ld before the scan, plus the sampler), %zu map entries (3 hosts + own + fixed expected)\n",
        ms, ms / 600.0, peakThreads, threadsBefore, map.size());
}

void fakeSweep(int prefix)
{
    fake::FakePlatform fake;
    platform::ScopedPlatform scoped(fake);
    fake.adapters.push_back(fake::adapter(
        fake::kEthernetWord, platform::OperStatus::Up, { 0x02, 0, 0, 0, 0, 1 }, { { "10.64.0.1", prefix } }));
    fake.pingDelayMs = 1;
    setScanPause([](std::chrono::milliseconds) {});

    resetPeakRss();
    const long rssBefore = statusField("VmHWM");
    ThreadSampler sampler;
    const auto start = Clock::now();
    scanIpConflicts();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    const long peakThreads = sampler.finish();
    const ScanLoad load = lastScanLoad();
    std::printf("fake /%d: %d pings in %.2f s, peak threads %ld (process), ping threads held %zu, "
                "tasks held %zu, concurrent pings %d, peak RSS %ld kB (%ld kB at start)\n",
        prefix, fake.pings(), s, peakThreads, load.peakThreads, load.peakTasks, fake.peakConcurrentPings(),
        statusField("VmHWM"), rssBefore);
    setScanPause({});
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    netlab::isolateProcess();
    std::printf("bound: %zu ping threads and tasks at once\n", kMaxPingsInFlight);
    realSweep();
    fakeSweep(20);
    if (!quick) {
        fakeSweep(16);
        fakeSweep(12);
    }
    return 0;
}
