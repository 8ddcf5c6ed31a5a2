/*
 * Gives the test its own view of the X server. The constructor opens the display and selects
 * property and structure events on the root window; waitUntil drains the queued events between
 * polls of the connection's socket, recording ping answers in lastPong_ and unmap counts in
 * unmaps_ for watched windows. Property readers fetch through readProperty into a PropertyData
 * whose destructor frees Xlib's buffer, then turn the items into windows, atoms, strings or
 * numbers. syncWith needs the root selection made in the constructor, because ping answers arrive
 * on the root. The pointer and dock helpers end with XSync, so they return only once the server
 * has taken their requests.
 */
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>

namespace netlab {
namespace {

// A window may go between the question and the answer (the program's, at its
// exit): the request then fails with BadWindow, which must not end the test
// as Xlib's default handler would.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

// One XGetWindowProperty result; the destructor frees Xlib's buffer, so every early return in the
// readers below releases it.
struct PropertyData {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;
    ~PropertyData()
    {
        if (data)
            XFree(data);
    }
};

// False when the request fails or no data comes back. `after` is read but ignored, so a property
// longer than the limit is cut to its first part. The delete flag is False, so the property stays
// on the window.
bool readProperty(Display* display, Window window, Atom property, Atom type, PropertyData& out)
{
    unsigned long after = 0;
    // The length counts 32-bit units: room for an icon of 512 x 512 pixels and its smaller sizes.
    constexpr long kLongestProperty = 1L << 19;
    return XGetWindowProperty(display, window, property, 0, kLongestProperty, False, type, &out.type, &out.format,
               &out.items, &after, &out.data)
        == Success
        && out.data;
}

} // namespace

// X geometry notation, width x height + x + y: {10, 20, 300, 200} gives "300x200+10+20".
std::string describe(const ScreenRect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+"
        + std::to_string(r.y);
}

XClient::XClient(const std::string& display)
{
    // The handler is set before the display opens, so it already covers the first requests.
    XSetErrorHandler(ignoreError);
    display_ = XOpenDisplay(display.c_str());
    // On failure display_ stays null and connected() reports false.
    if (!display_)
        return;
    root_ = DefaultRootWindow(display_);
    // StructureNotify on the root window: Qt sends its ping answers there with that mask.
    XSelectInput(display_, root_, PropertyChangeMask | StructureNotifyMask | SubstructureNotifyMask);
    // The round trip puts the selection in place on the server before the constructor returns.
    XSync(display_, False);
}

XClient::~XClient()
{
    if (display_)
        XCloseDisplay(display_);
}

unsigned long XClient::atom(const char* name)
{
    return XInternAtom(display_, name, False);
}

void XClient::watch(WindowId window)
{
    // Replaces this connection's event mask for `window`; the XSync makes sure that unmaps after
    // watch() returns are counted.
    XSelectInput(display_, window, PropertyChangeMask | StructureNotifyMask);
    XSync(display_, False);
}

int XClient::unmapsOf(WindowId window) const
{
    // A linear search; a window never unmapped gives 0.
    for (const auto& [id, count] : unmaps_)
        if (id == window)
            return count;
    return 0;
}

void XClient::drainEvents()
{
    // Reads only what is already queued or readable, so draining never blocks.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Only the window's own structure events count: the root's
        // substructure events repeat them for its children.
        if (event.type == ClientMessage && event.xclient.message_type == atom("WM_PROTOCOLS")
            && static_cast<Atom>(event.xclient.data.l[0]) == atom("_NET_WM_PING") && event.xclient.window == root_)
            lastPong_ = std::max(lastPong_, event.xclient.data.l[1]);
        // For a watched child of the root the same unmap also arrives with event set to the root;
        // only the copy with event == window is counted.
        if (event.type == UnmapNotify && event.xunmap.event == event.xunmap.window) {
            auto known = std::find_if(
                unmaps_.begin(), unmaps_.end(), [&](const auto& entry) { return entry.first == event.xunmap.window; });
            // The first unmap of a window adds it with a count of 1, later ones raise that count.
            if (known == unmaps_.end())
                unmaps_.emplace_back(event.xunmap.window, 1);
            else
                ++known->second;
        }
    }
}

bool XClient::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Draining first lets done() see the effect of every event that has already arrived.
        drainEvents();
        if (done())
            return true;
        // done() itself talks to the server and may have queued events.
        if (XPending(display_) > 0)
            continue;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Sleeps until the server sends something or the deadline passes; an interrupted or failed
        // poll only leads to another round and another deadline check.
        pollfd ready { ConnectionNumber(display_), POLLIN, 0 };
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
}

std::string XClient::windowManagerName()
{
    PropertyData check;
    if (!readProperty(display_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, check) || check.items < 1)
        return {};
    // Xlib returns format-32 items as longs, so the first item is the id of the window that
    // carries the manager's name.
    const Window holder = *reinterpret_cast<Window*>(check.data);
    PropertyData name;
    if (!readProperty(display_, holder, atom("_NET_WM_NAME"), atom("UTF8_STRING"), name))
        return {};
    // For format 8 the item count is the byte count, so no terminating zero is needed.
    return std::string(reinterpret_cast<const char*>(name.data), name.items);
}

bool XClient::hasRootProperty(const char* name)
{
    PropertyData data;
    return readProperty(display_, root_, atom(name), AnyPropertyType, data);
}

ScreenRect XClient::workArea()
{
    const std::vector<unsigned long> area = cardinals(root_, "_NET_WORKAREA");
    // Only the first four values, those of the first desktop, are used.
    if (area.size() < 4)
        return {};
    return { int(area[0]), int(area[1]), int(area[2]), int(area[3]) };
}

XClient::WindowId XClient::clientOf(pid_t pid, const std::string& title)
{
    PropertyData list;
    if (!readProperty(display_, root_, atom("_NET_CLIENT_LIST"), XA_WINDOW, list))
        return 0;
    const Window* windows = reinterpret_cast<Window*>(list.data);
    // Windows without _NET_WM_PID are skipped; the first window with both the pid and the exact
    // title wins.
    for (unsigned long i = 0; i < list.items; ++i) {
        const std::vector<unsigned long> windowPid = cardinals(windows[i], "_NET_WM_PID");
        if (windowPid.empty() || windowPid[0] != static_cast<unsigned long>(pid))
            continue;
        PropertyData name;
        if (readProperty(display_, windows[i], atom("_NET_WM_NAME"), atom("UTF8_STRING"), name)
            && std::string(reinterpret_cast<const char*>(name.data), name.items) == title)
            return windows[i];
    }
    return 0;
}

ScreenRect XClient::geometryOf(WindowId window)
{
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // The x and y given here are relative to the parent, which is a frame window once a manager
    // reparents it.
    if (!XGetGeometry(display_, window, &rootReturn, &x, &y, &width, &height, &border, &depth))
        return {};
    // Translating the window's own (0, 0) gives its top-left corner in root coordinates; the
    // border width is not added.
    if (!XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child))
        return {};
    return { x, y, int(width), int(height) };
}

std::vector<std::string> XClient::netWmState(WindowId window)
{
    std::vector<std::string> names;
    PropertyData state;
    if (!readProperty(display_, window, atom("_NET_WM_STATE"), XA_ATOM, state))
        return names;
    const Atom* atoms = reinterpret_cast<Atom*>(state.data);
    for (unsigned long i = 0; i < state.items; ++i)
        if (char* name = XGetAtomName(display_, atoms[i])) {
            names.emplace_back(name);
            XFree(name);
        }
    return names;
}

bool XClient::hasNetWmState(WindowId window, const std::string& state)
{
    const std::vector<std::string> names = netWmState(window);
    return std::find(names.begin(), names.end(), state) != names.end();
}

long XClient::wmState(WindowId window)
{
    const Atom wmStateAtom = atom("WM_STATE");
    PropertyData state;
    // WM_STATE is both the property's name and its type.
    if (!readProperty(display_, window, wmStateAtom, wmStateAtom, state) || state.items < 1)
        return -1;
    return reinterpret_cast<long*>(state.data)[0];
}

std::vector<unsigned long> XClient::cardinals(WindowId window, const char* property)
{
    PropertyData data;
    // Data of any other format yields an empty list rather than misread items.
    if (!readProperty(display_, window, atom(property), XA_CARDINAL, data) || data.format != 32)
        return {};
    // Xlib hands format-32 items over as longs.
    const unsigned long* items = reinterpret_cast<unsigned long*>(data.data);
    return std::vector<unsigned long>(items, items + data.items);
}

bool XClient::syncWith(WindowId window, std::chrono::milliseconds timeout)
{
    for (int round = 0; round < 2; ++round) {
        // Every round sends a new number, so an answer to an earlier ping cannot end this round's
        // wait; with lastPing_ at 4, the rounds wait for lastPong_ to reach 5 and then 6.
        // lastPong_ only grows, so a late answer never lowers it.
        const long ping = ++lastPing_;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atom("_NET_WM_PING"));
        event.xclient.data.l[1] = ping; // stands for the time stamp, which the answer carries back
        event.xclient.data.l[2] = static_cast<long>(window);
        // With no event mask the event goes to the client that created the window; the EWMH answer
        // comes back through the root window.
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
        if (!waitUntil([&] { return lastPong_ >= ping; }, timeout))
            return false;
    }
    return true;
}

void XClient::activate(WindowId window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: the user asked for it
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the redirect mask, so the client that selects substructure redirection
    // on the root, the window manager, receives it.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
}

void XClient::pointer(const std::vector<PointerStep>& steps)
{
    for (const PointerStep& step : steps) {
        switch (step.kind) {
        case PointerStep::MoveTo:
            // Screen -1 moves the pointer on the screen it is on now.
            XTestFakeMotionEvent(display_, -1, step.x, step.y, CurrentTime);
            break;
        case PointerStep::Press:
            XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
            break;
        case PointerStep::Release:
            XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
            break;
        }
    }
    // The fake events take effect in order on the server before pointer() returns.
    XSync(display_, False);
}

XClient::WindowId XClient::addBottomDock(int height)
{
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    XSetWindowAttributes attributes {};
    attributes.background_pixel = 0x3050a0;
    const Window dock = XCreateWindow(display_, root_, 0, screenHeight - height, unsigned(screenWidth),
        unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    const Atom dockType = atom("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(display_, dock, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&dockType), 1);
    // left, right, top, bottom; then the start and end of each strip along its edge.
    const long strut[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screenWidth - 1 };
    XChangeProperty(display_, dock, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(strut), 12);
    // The older property takes only the first four values: left, right, top, bottom.
    XChangeProperty(display_, dock, atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(strut), 4);
    XSizeHints hints {};
    // User-specified position and size ask the manager to keep the dock where it was created.
    hints.flags = USPosition | USSize;
    hints.x = 0;
    hints.y = screenHeight - height;
    hints.width = screenWidth;
    hints.height = height;
    XSetWMNormalHints(display_, dock, &hints);
    XMapWindow(display_, dock);
    // The window is created and mapped on the server before its id is returned.
    XSync(display_, False);
    return dock;
}

} // namespace netlab
