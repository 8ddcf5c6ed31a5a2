#pragma once

// The test's own connection to a virtual X server: it sees windows as the
// window manager describes them (EWMH and ICCCM properties, geometry on the
// root window), waits for those descriptions to change, presses and moves the
// pointer through the XTEST extension, and can hold a dock window that
// reserves a strip of the screen.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace netlab {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const ScreenRect& o) const { return !(*this == o); }
};
std::string describe(const ScreenRect& r);

class XClient {
public:
    using WindowId = unsigned long;

    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }
    WindowId root() const { return root_; }

    // Calls `done` now and again after every event the connection receives,
    // until it returns true or `timeout` passes; returns its last answer.
    // Events come from the root window (its properties, its children's
    // structure) and from every window given to watch().
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Reports property and structure changes of `window` from now on.
    void watch(WindowId window);
    // UnmapNotify events seen for `window` since watch().
    int unmapsOf(WindowId window) const;

    // The name of the window manager that holds _NET_SUPPORTING_WM_CHECK, "" while none does.
    std::string windowManagerName();
    // Whether the root window has the property `name`, of any type.
    bool hasRootProperty(const char* name);
    // _NET_WORKAREA of the first desktop; a zero rectangle while there is none.
    ScreenRect workArea();
    // A managed window (in _NET_CLIENT_LIST) of process `pid` titled `title`; 0 while there is none.
    WindowId clientOf(pid_t pid, const std::string& title);

    // The window's rectangle in root coordinates, as the server has it now.
    ScreenRect geometryOf(WindowId window);
    // The atoms of _NET_WM_STATE, by name.
    std::vector<std::string> netWmState(WindowId window);
    bool hasNetWmState(WindowId window, const std::string& state);
    // The first field of WM_STATE (1 normal, 3 iconic), -1 without one.
    long wmState(WindowId window);
    // A CARDINAL array property, empty when absent.
    std::vector<unsigned long> cardinals(WindowId window, const char* property);

    // Waits until the program that owns `window` has handled every event sent
    // to it so far, and what those events started: two _NET_WM_PING round
    // trips, since a program answers a ping while it reads its events and
    // acts on what it read only afterwards. False when no answer came.
    bool syncWith(WindowId window, std::chrono::milliseconds timeout);

    // Asks the window manager to activate `window` (_NET_ACTIVE_WINDOW, as a pager does).
    void activate(WindowId window);

    // Pointer input, sent at once and in order: the server stamps the events
    // as it takes them, so a batch is one quick gesture however busy the
    // machine is.
    struct PointerStep {
        enum Kind { MoveTo, Press, Release } kind;
        int x = 0;
        int y = 0;
    };
    void pointer(const std::vector<PointerStep>& steps);

    // A dock window along the bottom edge, `height` pixels tall and as wide as
    // the screen, that reserves its strip through _NET_WM_STRUT and
    // _NET_WM_STRUT_PARTIAL.
    WindowId addBottomDock(int height);

private:
    unsigned long atom(const char* name);
    void drainEvents();

    Display* display_ = nullptr;
    WindowId root_ = 0;
    std::vector<std::pair<WindowId, int>> unmaps_;
    long lastPing_ = 0;
    long lastPong_ = 0;
};

} // namespace netlab
