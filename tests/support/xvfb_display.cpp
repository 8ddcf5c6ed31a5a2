#include "xvfb_display.h"

#include "child_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

XvfbDisplay::XvfbDisplay(int width, int height)
{
    char logTemplate[] = "/tmp/corvanel-xvfb-XXXXXX";
    const int logFd = ::mkstemp(logTemplate);
    if (logFd >= 0)
        ::close(logFd);
    logPath_ = logFd >= 0 ? logTemplate : "";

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
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string> { "Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
            screen, "-br", "-dpi", "96", "-noreset", "+extension", "COMPOSITE" },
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

XvfbDisplay::~XvfbDisplay()
{
    if (server_)
        server_->stop();
    if (!logPath_.empty())
        ::unlink(logPath_.c_str());
}

} // namespace netlab
