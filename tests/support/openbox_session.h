#pragma once

// Openbox, a window manager that follows the EWMH, on a virtual X server: the
// window manager that a test of the program's window on a real desktop works
// with. It is the test's child, so it lives in the test's network namespace.
// Its home, configuration and cache are a private folder of its own, with a
// configuration that the test writes: one desktop, no edge resistance, and
// the pointer bindings left to clients.

#include "child_process.h"
#include "scratch_dir.h"
#include "x_client.h"

#include <memory>
#include <string>

namespace netlab {

class OpenboxSession {
public:
    // Starts openbox on `display` and waits (up to 60 s) until it manages the
    // screen, as `client` sees it.
    OpenboxSession(const std::string& display, XClient& client);
    ~OpenboxSession();
    OpenboxSession(const OpenboxSession&) = delete;
    OpenboxSession& operator=(const OpenboxSession&) = delete;

    bool started() const { return startError_.empty(); }
    const std::string& startError() const { return startError_; }
    // What openbox has written so far.
    std::string log() const;

private:
    std::unique_ptr<testsupport::ScratchDir> home_;
    std::unique_ptr<ChildProcess> process_;
    std::string logPath_;
    std::string startError_;
};

} // namespace netlab
