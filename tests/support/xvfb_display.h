#pragma once

// A virtual X server for tests that show the real program. It is a child of
// the test, so it lives in the test's network namespace, and it listens on no
// TCP port and on no socket in the shared /tmp: clients reach it through its
// abstract unix socket, which only this namespace sees. The server picks a
// free display number itself, so servers of one test never clash.

#include "child_process.h"
#include "scratch_dir.h"

#include <memory>
#include <string>

namespace netlab {

// Where a window stands on the screen and how large it is, in screen pixels.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class XvfbDisplay {
public:
    // Starts Xvfb with one screen of width x height at 24 bits, `dpi` dots
    // per inch (at 96 Qt's high-DPI scaling is 1 and device-independent
    // pixels are screen pixels) and a black root window, and waits (up to
    // 60 s) until it accepts clients.
    XvfbDisplay(int width, int height, int dpi = 96);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool started() const { return !display_.empty(); }
    const std::string& startError() const { return startError_; }
    // ":N", for DISPLAY
    const std::string& display() const { return display_; }

    // With xdotool: the id of the first visible window of process `pid`
    // titled exactly `title` ("" while there is none), and a window's geometry.
    std::string visibleWindowOf(pid_t pid, const std::string& title) const;
    WindowGeometry geometryOf(const std::string& window) const;

private:
    std::unique_ptr<testsupport::ScratchDir> scratch_; // the server's log; outlives the server
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::string startError_;
    std::string logPath_;
};

} // namespace netlab
