#include "xvfb_display.h"

#include "child_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

namespace netlab {
namespace {

// Only a guard against a server that never comes up: on a machine loaded by
// parallel builds and tests, Xvfb has taken more than 10 s to start.
constexpr auto kStartTimeout = std::chrono::seconds(60);

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height, int dpi)
{
    try {
        scratch_ = std::make_unique<testsupport::ScratchDir>("corvanel-xvfb");
    } catch (const std::exception& e) {
        startError_ = e.what();
        return;
    }
    logPath_ = scratch_->file("xvfb.log");

    // Xvfb writes its display number and a newline to this pipe once it is ready.
    int fds[2];
    if (::pipe(fds) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ChildProcess::Options options;
    options.outputPath = logPath_;
    options.inheritFd = fds[1];
    // The server runs as root and would make its lock file and socket at
    // fixed names in the shared /tmp (/tmp/.X<n>-lock, /tmp/.X11-unix/X<n>),
    // where any user could have put a file or a symlink first, and through
    // which any user could reach the screen. It gets a /tmp of its own
    // instead; clients reach it through its abstract socket, which belongs to
    // this test's network namespace alone.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string> { "unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount -t tmpfs -o mode=1777,size=16m corvanel-xvfb /tmp && exec \"$@\"", "xvfb", "Xvfb", "-displayfd",
            std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", screen, "-br", "-dpi", std::to_string(dpi),
            "-noreset", "+extension", "COMPOSITE" },
        options);
    ::close(fds[1]);
    if (!server_->started()) {
        startError_ = server_->startError();
        ::close(fds[0]);
        return;
    }

    std::string number;
    switch (readUntil(fds[0], "\n", kStartTimeout, number)) {
    case ReadUntil::Found:
        break;
    case ReadUntil::TimedOut:
        startError_ = "Xvfb did not report its display within 60 s";
        break;
    case ReadUntil::Ended:
        startError_ = "Xvfb ended before it was ready ("
            + (server_->running() ? std::string("still running") : server_->exitDescription())
            + "): " + fileText(logPath_);
        break;
    }
    ::close(fds[0]);
    if (startError_.empty())
        display_ = ":" + number.substr(0, number.find('\n'));
    else
        server_->stop();
}

std::string XvfbDisplay::visibleWindowOf(pid_t pid, const std::string& title) const
{
    return commandOutput("DISPLAY=" + display_ + " xdotool search --all --onlyvisible --pid " + std::to_string(pid)
        + " --name '^" + title + "$' 2>/dev/null | head -n 1");
}

WindowGeometry XvfbDisplay::geometryOf(const std::string& window) const
{
    std::istringstream shell(commandOutput("DISPLAY=" + display_ + " xdotool getwindowgeometry --shell " + window));
    WindowGeometry geometry;
    for (std::string line; std::getline(shell, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            geometry.x = value;
        else if (key == "Y")
            geometry.y = value;
        else if (key == "WIDTH")
            geometry.width = value;
        else if (key == "HEIGHT")
            geometry.height = value;
    }
    return geometry;
}

XvfbDisplay::~XvfbDisplay()
{
    if (server_)
        server_->stop();
}

} // namespace netlab
