#pragma once

// What the pretend device (tests/devices/scripted_device) is told on its
// command line. ScriptedDevice writes these options and the device reads
// them back through the same tables, so the two cannot drift apart.

#include <string>

namespace netlab {

enum class DeviceChannels { Both, SearchOnly, TextOnly };

struct DeviceOptions {
    std::string mac = "AA:BB:CC:DD:EE:01";
    std::string sn = "SN0001";
    std::string version = "1.0.0";
    std::string type = "CAM";
    std::string mask = "255.255.255.0";
    std::string gateway;
    std::string name = "dev1";
    int delayMs = 0;
    int repeat = 1;
    bool brokenJson = false;
    std::string replyFrom; // one of the device's own addresses
    DeviceChannels channels = DeviceChannels::Both;
    // Ends a device its test never stopped; as long as ctest lets a test run,
    // so that no test on a slow machine outlives its device.
    int lifetimeS = 300;
};

constexpr int kMaxDeviceLifetimeS = 600;

// Options that take a text: "--mac M".
struct DeviceTextOption {
    const char* flag;
    std::string DeviceOptions::*member;
};
inline const DeviceTextOption kDeviceTextOptions[] = {
    { "--mac", &DeviceOptions::mac },
    { "--sn", &DeviceOptions::sn },
    { "--version", &DeviceOptions::version },
    { "--type", &DeviceOptions::type },
    { "--mask", &DeviceOptions::mask },
    { "--gateway", &DeviceOptions::gateway },
    { "--name", &DeviceOptions::name },
    { "--reply-from", &DeviceOptions::replyFrom },
};

// Options that take a whole number within bounds: "--repeat N".
struct DeviceNumberOption {
    const char* flag;
    int DeviceOptions::*member;
    int low;
    int high;
};
inline const DeviceNumberOption kDeviceNumberOptions[] = {
    { "--delay-ms", &DeviceOptions::delayMs, 0, 600000 },
    { "--repeat", &DeviceOptions::repeat, 0, 100 },
    { "--lifetime-s", &DeviceOptions::lifetimeS, 1, kMaxDeviceLifetimeS },
};

// The switches without a value.
inline const char* const kBrokenJsonFlag = "--broken-json";
inline const char* const kSearchOnlyFlag = "--search-only";
inline const char* const kTextOnlyFlag = "--text-only";

} // namespace netlab
