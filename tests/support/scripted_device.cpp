/*
 * Runs the pretend device as a child of `ip netns exec` in a peer namespace, with its standard
 * output on a pipe, and reads back the datagrams it appends to a record file. The constructor
 * makes a private folder and an empty record file, builds the command line from the shared option
 * tables, spawns the child and waits for its "ready" line. Any failure lands in startError_.
 * stop() ends the child and caches its status, so later calls and the destructor get the same
 * value. records() parses the file as JSON lines, and waitForRecords polls it.
 */
#include "scripted_device.h"

#include "child_output.h"
#include "wait_for.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

// Handed to posix_spawnp so the child inherits this process's whole environment.
extern char** environ;

namespace netlab {
namespace {

// Both only end a hang: a busy machine may take seconds to start the
// interpreter or to let it run its exit.
constexpr auto kStartTimeout = testsupport::kHangTimeout;
constexpr auto kStopTimeout = testsupport::kHangTimeout;

} // namespace

// Reads two digits at a time; an odd trailing digit is dropped, so "abc" gives {0xab} and "" gives
// nothing.
std::vector<std::uint8_t> bytesFromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ScriptedDevice::binaryPath()
{
    return CORVANEL_SCRIPTED_DEVICE;
}

ScriptedDevice::ScriptedDevice(const Host& host) : ScriptedDevice(host, Options {}) { }

ScriptedDevice::ScriptedDevice(const Host& host, Options options)
{
    try {
        recordDir_ = std::make_unique<testsupport::ScratchDir>("corvanel-device");
    } catch (const std::exception& e) {
        startError_ = e.what();
        return;
    }
    recordPath_ = recordDir_->file("record");
    // The file is created empty here with O_EXCL, so the path the device appends to is already
    // this process's own file; only its name is kept.
    const int recordFd = testsupport::createFresh(recordPath_);
    if (recordFd < 0) {
        startError_ = std::string("cannot create the record file: ") + std::strerror(errno);
        return;
    }
    ::close(recordFd);

    int pipeFds[2];
    // Both ends are close-on-exec; the dup2 file action gives the child a stdout copy that
    // survives exec, so the child holds no other end of the pipe.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    stdoutPipe_ = pipeFds[0];

    std::vector<std::string> args { "ip", "netns", "exec", host.ns, binaryPath() };
    for (auto& arg : arguments(options))
        args.push_back(std::move(arg));
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int spawned = ::posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        // Reset because a failed spawn leaves no child, so started() and stop() must not act on
        // that value.
        pid_ = -1;
        startError_ = std::string("cannot start ip netns exec: ") + std::strerror(spawned);
        return;
    }

    // The device prints "ready" once both ports are bound.
    std::string output;
    switch (readUntil(stdoutPipe_, "ready\n", kStartTimeout, output)) {
    case ReadUntil::Found:
        break;
    case ReadUntil::TimedOut:
        startError_ = "the device did not report ready within 5 s";
        // Kills and reaps the child so that no device outlives a failed start.
        stop();
        break;
    case ReadUntil::Ended: {
        const int status = stop();
        startError_ = "the device ended before it was ready (" + describeExitStatus(status)
            + "); see its message on standard error";
        break;
    }
    }
}

ScriptedDevice::~ScriptedDevice()
{
    stop();
    if (stdoutPipe_ >= 0)
        ::close(stdoutPipe_);
}

std::vector<std::string> ScriptedDevice::arguments(const Options& o) const
{
    std::vector<std::string> args { "--record", recordPath_ };
    // Every option is passed, even an empty text. With the defaults, "--gateway" is followed by an
    // empty argument, "--repeat" by "1" and "--lifetime-s" by "300"; Channels::Both adds no
    // switch.
    for (const auto& option : kDeviceTextOptions)
        args.insert(args.end(), { option.flag, o.*option.member });
    for (const auto& option : kDeviceNumberOptions)
        args.insert(args.end(), { option.flag, std::to_string(o.*option.member) });
    if (o.brokenJson)
        args.push_back(kBrokenJsonFlag);
    if (o.channels == Channels::SearchOnly)
        args.push_back(kSearchOnlyFlag);
    else if (o.channels == Channels::TextOnly)
        args.push_back(kTextOnlyFlag);
    return args;
}

int ScriptedDevice::stop()
{
    // Without a child this returns the cached status, which is -1 if no child was ever reaped.
    if (pid_ <= 0)
        return exitStatus_;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    pid_t done = 0;
    // Checks every 10 ms. A waitpid error also ends the loop, with done at -1, and is then
    // reported as status -1.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        done = ::waitpid(pid_, &status, 0);
    }
    // Returns the raw wait status, not an exit code.
    exitStatus_ = done == pid_ ? status : -1;
    pid_ = -1;
    return exitStatus_;
}

std::vector<DeviceRecord> ScriptedDevice::records() const
{
    std::vector<DeviceRecord> records;
    std::ifstream in(recordPath_, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t begin = 0;
    // A line without its end is still being written.
    for (std::size_t end; (end = content.find('\n', begin)) != std::string::npos; begin = end + 1) {
        // Parsing without exceptions turns a malformed line into a discarded value, which is
        // skipped. Missing keys fall back to 0 or an empty string.
        const auto line = nlohmann::json::parse(content.begin() + static_cast<std::ptrdiff_t>(begin),
            content.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (line.is_discarded())
            continue;
        DeviceRecord record;
        record.port = line.value("port", 0);
        record.from = line.value("from", std::string());
        record.fromPort = line.value("fromPort", 0);
        record.to = line.value("to", std::string());
        record.bytes = bytesFromHex(line.value("bytes", std::string()));
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<DeviceRecord> ScriptedDevice::waitForRecords(
    std::size_t count, std::chrono::milliseconds timeout, const std::function<bool(const DeviceRecord&)>& match) const
{
    // The file is read at least once even with a zero timeout. The result holds every match from
    // the last read, which may be more than `count`, or fewer once the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<DeviceRecord> matching;
        for (auto& record : records())
            if (!match || match(record))
                matching.push_back(std::move(record));
        if (matching.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return matching;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace netlab
