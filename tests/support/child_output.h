#pragma once

// What the test helpers learn from a child process: how it ended, and the
// words it writes to a pipe once it is ready.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace netlab {

// "exited with 3", "killed by signal 9", for a waitpid() status.
inline std::string describeExitStatus(int status)
{
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

enum class ReadUntil { Found, TimedOut, Ended };

// Appends what `fd` delivers to `output` until `output` holds `marker`, the
// writer closes its end, or `timeout` has passed.
inline ReadUntil readUntil(int fd, const std::string& marker, std::chrono::milliseconds timeout, std::string& output)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output.find(marker) == std::string::npos) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ReadUntil::TimedOut;
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return ReadUntil::Ended;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    return ReadUntil::Found;
}

} // namespace netlab
