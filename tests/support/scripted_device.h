#pragma once

// Runs the pretend device (tests/devices/scripted_device) inside a netlab
// host's namespace and reads back what it received. The device answers
// search frames on 21088 with a JSON reply to the sender's port 21089 and
// text enquiries on 52380 with a MAC/MASK/GATEWAY/NAME reply to 52380.

#include "netlab.h"
#include "scratch_dir.h"
#include "scripted_device_options.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace netlab {

// One datagram the device received.
struct DeviceRecord {
    int port = 0; // 21088 or 52380
    std::string from; // sender's address
    int fromPort = 0;
    std::string to; // destination address of the packet (255.255.255.255 for a broadcast)
    std::vector<std::uint8_t> bytes;
};

class ScriptedDevice {
public:
    using Channels = DeviceChannels;
    using Options = DeviceOptions;

    // Starts the device in `host`'s namespace and waits (up to 5 s) until its
    // sockets are bound. On failure started() is false and startError() says why.
    ScriptedDevice(const Host& host, Options options);
    explicit ScriptedDevice(const Host& host);
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    bool started() const { return pid_ > 0 && startError_.empty(); }
    const std::string& startError() const { return startError_; }

    // Ends the device (bounded: terminate, then kill) and returns its exit status.
    int stop();

    std::vector<DeviceRecord> records() const;
    // Polls the records until `count` of them satisfy `match` (every record when
    // it is empty), or `timeout` has passed; returns the matching ones.
    std::vector<DeviceRecord> waitForRecords(std::size_t count, std::chrono::milliseconds timeout,
        const std::function<bool(const DeviceRecord&)>& match = {}) const;

    static std::string binaryPath();

private:
    std::vector<std::string> arguments(const Options& options) const;

    pid_t pid_ = -1;
    int stdoutPipe_ = -1;
    int exitStatus_ = -1;
    // The device appends what it hears to recordPath_, in a folder of its own.
    std::unique_ptr<testsupport::ScratchDir> recordDir_;
    std::string recordPath_;
    std::string startError_;
};

// "0a1bff" -> {0x0a, 0x1b, 0xff}
std::vector<std::uint8_t> bytesFromHex(const std::string& hex);

} // namespace netlab
