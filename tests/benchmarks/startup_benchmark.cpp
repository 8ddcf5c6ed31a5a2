// Start-up figures of the program against a bare Qt Widgets window of the
// same size: time from process start to the window being mapped and to its
// first painted frame, and resident memory after 2 s of idling. Both run
// under a virtual X server in this process's own network namespace (the
// program binds its UDP ports at start). Prints figures; asserts nothing.
//
//   startup_benchmark [--runs N]   (default 5; the medians are printed)
//
// The window is watched from outside, as a user's screen would see it: an X
// client selects the root window's structure events and takes the MapNotify
// of the child's window (by _NET_WM_PID), then reads the window's centre
// pixel until it is no longer the black of the root and the unpainted window.

#include "child_process.h"
#include "netlab.h"
#include "scratch_dir.h"
#include "xvfb_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr auto kShowTimeout = 20s;
constexpr auto kIdle = 2s;

struct Sample {
    double mappedMs = -1;
    double paintedMs = -1;
    long idleRssKb = -1;
};

struct Program {
    const char* label;
    std::vector<std::string> argv;
    std::vector<Sample> samples;
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The window that the server maps may be destroyed while it is probed.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

long windowPid(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success
        && data) {
        if (type == XA_CARDINAL && format == 32 && items == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

bool centrePainted(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel != 0;
}

// Waits for the next X event up to `deadline`; false on timeout.
bool nextEvent(Display* display, XEvent& event, Clock::time_point deadline)
{
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd { ConnectionNumber(display), POLLIN, 0 };
        ::poll(&pfd, 1, static_cast<int>(left));
    }
    XNextEvent(display, &event);
    return true;
}

Sample measure(Display* display, Atom pidAtom, const std::string& displayName, const std::vector<std::string>& argv)
{
    Sample sample;
    // Events of a previous run's windows do not count.
    XSync(display, True);

    netlab::ChildProcess::Options options;
    options.environment = { { "DISPLAY", displayName }, { "QT_QPA_PLATFORM", "xcb" } };
    const auto start = Clock::now();
    netlab::ChildProcess child(argv, options);
    if (!child.started()) {
        std::printf("  cannot start %s: %s\n", argv.front().c_str(), child.startError().c_str());
        return sample;
    }
    const auto deadline = start + kShowTimeout;

    Window window = None;
    XEvent event;
    while (window == None && nextEvent(display, event, deadline))
        if (event.type == MapNotify && windowPid(display, event.xmap.window, pidAtom) == child.pid())
            window = event.xmap.window;
    if (window == None) {
        std::printf("  no window within 20 s (%s)\n",
            child.running() ? "the program still runs" : child.exitDescription().c_str());
        return sample;
    }
    const auto mapped = Clock::now();
    sample.mappedMs = ms(mapped - start);

    while (!centrePainted(display, window) && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    if (Clock::now() < deadline)
        sample.paintedMs = ms(Clock::now() - start);

    std::this_thread::sleep_until(mapped + kIdle);
    sample.idleRssKb = child.statusField("VmRSS");
    child.stop();
    return sample;
}

double median(std::vector<double> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field> std::vector<double> column(const std::vector<Sample>& samples, Field field)
{
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back(static_cast<double>(s.*field));
    return values;
}

double ratio(double a, double b)
{
    return a > 0 && b > 0 ? a / b : -1;
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::usePrivateRuntimeDir(CORVANEL_TEST_RUNTIME_ROOT);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    // Before any thread exists: unshare affects the calling thread only.
    if (!netlab::isolateProcess()) {
        std::printf("start-up: skipped, no namespace of its own (%s)\n", netlab::isolationFailure().c_str());
        return netlab::isolationRequired() ? 1 : 0;
    }
    if (!netlab::onPath("Xvfb")) {
        std::printf("start-up: skipped, Xvfb is missing (scripts/setup.sh installs it)\n");
        return netlab::isolationRequired() ? 1 : 0;
    }
    netlab::XvfbDisplay server(kScreenWidth, kScreenHeight);
    if (!server.started()) {
        std::printf("start-up: %s\n", server.startError().c_str());
        return 1;
    }
    Display* display = XOpenDisplay(server.display().c_str());
    if (!display) {
        std::printf("start-up: cannot open display %s\n", server.display().c_str());
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);

    // Both windows 1440 x 756, the program's size on this screen.
    Program programs[] = { { "corvanel", { CORVANEL_PROGRAM }, {} },
        { "bare Qt window", { CORVANEL_BARE_WINDOW, "1440", "756" }, {} } };

    std::printf("start-up on a %dx%d virtual screen, %d runs each, alternating\n", kScreenWidth, kScreenHeight, runs);
    for (int run = 0; run < runs; ++run)
        for (Program& program : programs) {
            const Sample s = measure(display, pidAtom, server.display(), program.argv);
            program.samples.push_back(s);
            std::printf("  run %d %-15s mapped %7.1f ms, first frame %7.1f ms, idle RSS %6ld kB\n", run + 1,
                program.label, s.mappedMs, s.paintedMs, s.idleRssKb);
        }
    XCloseDisplay(display);

    double medians[2][3];
    for (int p = 0; p < 2; ++p) {
        medians[p][0] = median(column(programs[p].samples, &Sample::mappedMs));
        medians[p][1] = median(column(programs[p].samples, &Sample::paintedMs));
        medians[p][2] = median(column(programs[p].samples, &Sample::idleRssKb));
        std::printf("median %-15s mapped %7.1f ms, first frame %7.1f ms, idle RSS %8.0f kB\n", programs[p].label,
            medians[p][0], medians[p][1], medians[p][2]);
    }
    std::printf("ratio corvanel / bare: mapped %.2f, first frame %.2f, idle RSS %.2f\n",
        ratio(medians[0][0], medians[1][0]), ratio(medians[0][1], medians[1][1]), ratio(medians[0][2], medians[1][2]));
    return 0;
}
