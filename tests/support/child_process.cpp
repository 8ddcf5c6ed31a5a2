/*
 * Starts a test's helper program with posix_spawnp. Its environment is the current one with the
 * requested variables replaced or added, standard input comes from /dev/null, and standard output
 * and error go to one file. The constructor never throws: it records a failure in startError_ and
 * leaves pid_ at -1, so started() is false. running() polls waitpid without blocking and records
 * the end once through reaped(); stop() and the destructor send SIGTERM and then SIGKILL. The free
 * functions run shell commands through popen.
 */
#include "child_process.h"

#include "child_output.h"
#include "scratch_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace netlab {
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    std::vector<std::string> env;
    // An inherited variable is dropped when a requested name matches its text up to and including
    // '=', so PATH replaces PATH but not PATHEXT; the requested values are then appended after all
    // the others.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : options.environment)
            replaced = replaced || text.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(text);
    }
    for (const auto& [name, value] : options.environment)
        env.push_back(name + "=" + value);

    std::vector<char*> argvPointers, envPointers;
    // argv is copied because posix_spawnp wants non-const char pointers; the copies and env are
    // locals, so they outlive the spawn call that reads them.
    std::vector<std::string> args = argv;
    for (auto& arg : args)
        argvPointers.push_back(arg.data());
    // Both pointer arrays end in a null entry, which is how the spawn call finds their end.
    argvPointers.push_back(nullptr);
    for (auto& entry : env)
        envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    // Opened here rather than in the child, so that a failure is ours to report.
    // A file that exists already, a symlink above all, is not written through:
    // the caller names a fresh file in a folder of its own (ScratchDir).
    const int outputFd = options.outputPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                                    : testsupport::createFresh(options.outputPath);
    if (outputFd < 0) {
        startError_ = "cannot create " + (options.outputPath.empty() ? std::string("/dev/null") : options.outputPath)
            + ": " + std::strerror(errno);
        return;
    }
    // In the child, 0 reads /dev/null, and 1 and 2 become copies of outputFd, so output and errors
    // interleave in one file; the dup2 copies do not carry the O_CLOEXEC flag of the original.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    // The descriptor to keep must not be close-on-exec; the caller made it so.
    if (options.inheritFd >= 0 && ::fcntl(options.inheritFd, F_GETFD) & FD_CLOEXEC)
        startError_ = "the descriptor to inherit is close-on-exec";

    pid_t pid = -1;
    // A start error found earlier becomes EINVAL without spawning, so the actions and outputFd are
    // still released below.
    const int rc = startError_.empty()
        ? ::posix_spawnp(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data())
        : EINVAL;
    // The parent's copy of outputFd is closed whether or not the spawn worked; the child keeps its
    // own at 1 and 2.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputFd);
    // posix_spawnp reports failure in its return value, not in errno, hence strerror(rc); an
    // earlier startError_ is kept and not overwritten by the EINVAL.
    if (rc != 0) {
        if (startError_.empty())
            startError_ = "cannot start " + argv.front() + ": " + std::strerror(rc);
        return;
    }
    // pid_ is set only on success, which is what started() tests.
    pid_ = pid;
}

ChildProcess::~ChildProcess()
{
    // stop() returns at once for a child that never started or was already reaped.
    stop();
}

void ChildProcess::reaped(int status)
{
    ended_ = true;
    exitDescription_ = describeExitStatus(status);
}

bool ChildProcess::running()
{
    // A child is waited for only once: after reaping, its pid may belong to another process.
    if (pid_ <= 0 || ended_)
        return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so only a return equal to pid_ means
    // it has ended.
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
        reaped(status);
    return !ended_;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    // Checks every 10 ms until the child ends or grace passes; the default 3000 ms allows about
    // 300 checks.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL cannot be caught, so the blocking waitpid that follows returns once the child is
    // gone.
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_)
            reaped(status);
    }
}

long ChildProcess::statusField(const char* name) const
{
    // A line matches only when name is followed at once by ':', so "Vm" does not match "VmRSS".
    // stol skips the leading spaces and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    const std::size_t length = std::strlen(name);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    // -1 also when the file cannot be opened, as for a pid that no longer exists.
    return -1;
}

bool onPath(const std::string& program)
{
    int status = -1;
    // command -v exits 0 only when the shell finds the program; status stays -1 if the shell could
    // not be started.
    commandOutput("command -v '" + program + "' >/dev/null 2>&1", &status);
    return status == 0;
}

std::string commandOutput(const std::string& command, int* status)
{
    std::string output;
    // popen runs command under /bin/sh and reads only its standard output; standard error is not
    // captured.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // pclose returns a wait status; only a normal exit gives a code, and a child ended by a signal
    // reports -1.
    const int rc = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // Every trailing newline is removed, not just one: "a\n\n" becomes "a".
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

} // namespace netlab
