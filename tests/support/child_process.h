#pragma once

// A program that a test starts and ends: the X server, the program under
// test, a baseline. It runs in the test's own network namespace (it is the
// test's child), with extra environment variables, its output in a file.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace netlab {

class ChildProcess {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> environment; // added or replaced
        // Standard output and error, "" = /dev/null. Made fresh: a file, or
        // symlink, already at that name is refused, never written through.
        std::string outputPath;
        int inheritFd = -1; // a descriptor the child keeps under the same number
    };

    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess(); // ends the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& startError() const { return startError_; }
    pid_t pid() const { return pid_; }

    // False once the child has ended; exitDescription() then says how.
    bool running();
    const std::string& exitDescription() const { return exitDescription_; }

    // SIGTERM, then SIGKILL after `grace`; always reaps the child.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

    // "Name:  value kB" from /proc/<pid>/status, as a number; -1 when absent.
    long statusField(const char* name) const;

private:
    void reaped(int status);

    pid_t pid_ = -1;
    bool ended_ = false;
    std::string startError_;
    std::string exitDescription_;
};

// True when `program` is found on PATH.
bool onPath(const std::string& program);

// Runs `command` through /bin/sh; returns its standard output, trailing newline removed.
std::string commandOutput(const std::string& command, int* status = nullptr);

} // namespace netlab
