// The real program under a real window manager: the executable on a virtual
// X server run by openbox, all in this test's own network namespace. The test
// works the title bar with the pointer as a user does and checks each request
// through the window manager's own view of the window: its EWMH state, its
// ICCCM state and its geometry on the root window. It waits on the X events
// that report each change; the time bounds only end a hang.

#include "child_process.h"
#include "netlab.h"
#include "openbox_session.h"
#include "scratch_dir.h"
#include "x_client.h"
#include "xvfb_display.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using netlab::ScreenRect;
using netlab::XClient;
using Step = XClient::PointerStep;

// Only guards against a program or window manager that never answers: a
// sanitizer build on a loaded machine has taken more than 20 s to show its
// window, and more than 10 s for its leak check at exit.
constexpr auto kTimeout = 60s;

// The title bar's layout: 50 pixels tall inside the window's shadow margin
// (4, none while maximised); its four buttons are 38 wide with 12 between
// them, and the last ends at the layout's right margin of 9.
constexpr int kShadowMargin = 4;
constexpr int kBarHeight = 50;
constexpr int kBarRightMargin = 9;
constexpr int kButtonWidth = 38;
constexpr int kButtonSpacing = 12;
enum class Button { Pin = 3, Minimise = 2, Maximise = 1, Close = 0 };

// The screens' widths are whole millimetres at 96 dots per inch: Qt derives
// its scale from the server's millimetres, and a width rounded there would
// scale device-independent pixels by a hair.
struct Desk {
    const char* name;
    int width;
    int height;
    int panelHeight; // a dock along the bottom edge that reserves its strip; 0 for none
    ScreenRect start; // the size rule for the screen, centred on the screen's size
};

const Desk kDesks[] = {
    { "BareScreen", 1920, 1080, 0, { 240, 162, 1440, 756 } },
    { "ScreenWithAPanel", 1440, 900, 40, { 180, 135, 1080, 630 } },
};

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The window system keeps an icon premultiplied: a colour may come back a
// step away, and where a pixel is fully transparent its colour is gone.
bool sameImage(const QImage& a, const QImage& b)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pa.size() != pb.size())
        return false;
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
            const QRgb p = pa.pixel(x, y), q = pb.pixel(x, y);
            if (std::abs(qAlpha(p) - qAlpha(q)) > 1 || std::abs(qRed(p) - qRed(q)) > 1
                || std::abs(qGreen(p) - qGreen(q)) > 1 || std::abs(qBlue(p) - qBlue(q)) > 1)
                return false;
        }
    return true;
}

class ProgramUnderWindowManager : public testing::TestWithParam<Desk> {
protected:
    void TearDown() override
    {
        if (program) {
            program->stop();
            if (HasFailure())
                std::printf("--- program output ---\n%s\n", fileText(programLog).c_str());
        }
        program.reset();
        if (wm && HasFailure())
            std::printf("--- openbox output ---\n%s\n", wm->log().c_str());
        wm.reset();
        x.reset();
        display.reset();
    }

    bool waitFor(const std::function<bool()>& done) { return x->waitUntil(done, kTimeout); }

    ScreenRect geometry() { return x->geometryOf(window); }
    bool maximised()
    {
        return x->hasNetWmState(window, "_NET_WM_STATE_MAXIMIZED_VERT")
            && x->hasNetWmState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    // The centre of a title-bar button, and a spot on the bar that is no
    // button, in root coordinates, for the window where it is now.
    std::pair<int, int> buttonCentre(Button button)
    {
        const ScreenRect g = geometry();
        const int margin = maximised() ? 0 : kShadowMargin;
        const int closeCentre = g.x + g.width - margin - kBarRightMargin - kButtonWidth / 2;
        return { closeCentre - int(button) * (kButtonWidth + kButtonSpacing), g.y + margin + kBarHeight / 2 };
    }
    std::pair<int, int> barSpot()
    {
        const ScreenRect g = geometry();
        return { g.x + g.width / 2, g.y + (maximised() ? 0 : kShadowMargin) + kBarHeight / 2 };
    }

    // Pointer input only once the program has caught up with what the window
    // manager did: a click that arrives before the program has laid the
    // window out anew would land on the old layout.
    void pointer(const std::vector<Step>& steps)
    {
        ASSERT_TRUE(x->syncWith(window, kTimeout)) << "the program does not answer pings";
        x->pointer(steps);
    }

    void click(Button button)
    {
        const auto [px, py] = buttonCentre(button);
        pointer({ { Step::MoveTo, px, py }, { Step::Press }, { Step::Release } });
    }
    // A double-click on the bar; with `jitter`, the pointer moves a pixel
    // between the first press and its release, as a hand does.
    void doubleClickBar(bool jitter)
    {
        const auto [px, py] = barSpot();
        std::vector<Step> steps { { Step::MoveTo, px, py }, { Step::Press } };
        if (jitter)
            steps.push_back({ Step::MoveTo, px + 1, py });
        steps.insert(steps.end(), { { Step::Release }, { Step::Press }, { Step::Release } });
        pointer(steps);
    }
    void dragBar(int dx, int dy)
    {
        const auto [px, py] = barSpot();
        pointer({ { Step::MoveTo, px, py }, { Step::Press }, { Step::MoveTo, px + dx / 2, py + dy / 2 },
            { Step::MoveTo, px + dx, py + dy }, { Step::Release } });
    }

    // The program's next "isMax" debug line after the `seen` it has written so far.
    std::string nextMaximiseMessage()
    {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        for (;;) {
            const std::vector<std::string> lines = linesStartingWith(fileText(programLog), "isMax");
            if (lines.size() > maximiseMessages)
                return lines[maximiseMessages++];
            if (!program->running() || std::chrono::steady_clock::now() > deadline)
                return "no further isMax line";
            std::this_thread::sleep_for(20ms);
        }
    }

    // Maximise by `ask`: one "isMax true", and the window fills the work area.
    void expectMaximisedBy(const std::function<void()>& ask, const char* how)
    {
        SCOPED_TRACE(how);
        ask();
        EXPECT_EQ(nextMaximiseMessage(), "isMax true");
        EXPECT_TRUE(waitFor([&] { return maximised() && geometry() == workArea; }))
            << "not maximised over the work area " << describe(workArea) << ": " << describe(geometry());
    }
    // Restore by `ask`: one "isMax false", and the window is back at `normal`.
    void expectRestoredBy(const std::function<void()>& ask, const ScreenRect& normal, const char* how)
    {
        SCOPED_TRACE(how);
        ask();
        EXPECT_EQ(nextMaximiseMessage(), "isMax false");
        EXPECT_TRUE(waitFor([&] { return !maximised() && geometry() == normal; }))
            << "not restored to " << describe(normal) << ": " << describe(geometry());
    }

    // First, so that it goes last: the program writes its output there.
    const testsupport::ScratchDir scratch { "corvanel-window-manager" };
    const std::string programLog = scratch.file("program.log");
    std::unique_ptr<netlab::XvfbDisplay> display;
    std::unique_ptr<XClient> x;
    std::unique_ptr<netlab::OpenboxSession> wm;
    std::unique_ptr<netlab::ChildProcess> program;
    XClient::WindowId window = 0;
    ScreenRect workArea;
    std::size_t maximiseMessages = 0;
};

TEST_P(ProgramUnderWindowManager, TitleBarRequestsReachTheWindowManager)
{
    NETLAB_REQUIRE_ISOLATION();
    for (const char* tool : { "Xvfb", "openbox" })
        if (!netlab::onPath(tool)) {
            if (netlab::isolationRequired())
                FAIL() << tool << " is missing (scripts/setup.sh installs it)";
            GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
        }
    const Desk& desk = GetParam();

    display = std::make_unique<netlab::XvfbDisplay>(desk.width, desk.height);
    ASSERT_TRUE(display->started()) << display->startError();
    x = std::make_unique<XClient>(display->display());
    ASSERT_TRUE(x->connected()) << "cannot connect to " << display->display();
    wm = std::make_unique<netlab::OpenboxSession>(display->display(), *x);
    ASSERT_TRUE(wm->started()) << wm->startError();

    const ScreenRect screen { 0, 0, desk.width, desk.height };
    const ScreenRect expectedWorkArea { 0, 0, desk.width, desk.height - desk.panelHeight };
    if (desk.panelHeight > 0)
        x->addBottomDock(desk.panelHeight);
    ASSERT_TRUE(waitFor([&] { return x->workArea() == expectedWorkArea; }))
        << "work area " << describe(x->workArea()) << ", not " << describe(expectedWorkArea);
    workArea = expectedWorkArea;

    netlab::ChildProcess::Options options;
    options.environment = { { "DISPLAY", display->display() }, { "QT_QPA_PLATFORM", "xcb" },
        { "LSAN_OPTIONS", "suppressions=" CORVANEL_LEAK_SUPPRESSIONS } };
    options.outputPath = programLog;
    program = std::make_unique<netlab::ChildProcess>(std::vector<std::string> { CORVANEL_PROGRAM }, options);
    ASSERT_TRUE(program->started()) << program->startError();

    // The window manager lists the window once it manages it, and maps it.
    ASSERT_TRUE(waitFor([&] {
        window = program->running() ? x->clientOf(program->pid(), "Brenvolt") : 0;
        return window != 0 || !program->running();
    })) << "no managed window titled Brenvolt";
    ASSERT_NE(window, 0u) << "the program ended: " << program->exitDescription();
    x->watch(window);
    ASSERT_TRUE(waitFor([&] { return x->wmState(window) == 1; })) << "the window was never mapped";

    // Its size comes from the screen, whatever the panel takes.
    const ScreenRect start = desk.start;
    EXPECT_TRUE(waitFor([&] { return geometry() == start; }))
        << describe(geometry()) << " on a " << describe(screen) << " screen";
    ASSERT_EQ(geometry(), start);

    // It carries the program's icon: its 256 x 256 image among _NET_WM_ICON's.
    const QImage iconFile = QImage(QStringLiteral(CORVANEL_ICON)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(iconFile.size(), QSize(256, 256));
    const std::vector<unsigned long> icon = x->cardinals(window, "_NET_WM_ICON");
    bool found = false;
    for (std::size_t i = 0; i + 2 <= icon.size() && !found; i += 2 + icon[i] * icon[i + 1]) {
        if (icon[i] != 256 || icon[i + 1] != 256 || i + 2 + 256 * 256 > icon.size())
            continue;
        // Rows of ARGB pixels, not premultiplied, one to a value.
        QImage shown(256, 256, QImage::Format_ARGB32);
        for (int row = 0; row < 256; ++row)
            for (int column = 0; column < 256; ++column)
                shown.setPixel(column, row, QRgb(icon[i + 2 + std::size_t(row) * 256 + std::size_t(column)]));
        found = sameImage(shown, iconFile);
    }
    EXPECT_TRUE(found) << "_NET_WM_ICON holds " << icon.size() << " values, not the program's 256 x 256 icon";

    // The pin: stays on top, and stops doing so, neither moved nor unmapped.
    click(Button::Pin);
    EXPECT_TRUE(waitFor([&] { return x->hasNetWmState(window, "_NET_WM_STATE_ABOVE"); })) << "pin on";
    EXPECT_EQ(geometry(), start);
    click(Button::Pin);
    EXPECT_TRUE(waitFor([&] { return !x->hasNetWmState(window, "_NET_WM_STATE_ABOVE"); })) << "pin off";
    EXPECT_EQ(geometry(), start);
    EXPECT_EQ(x->unmapsOf(window), 0);

    // Maximise and restore, by the button and by a double-click on the bar.
    expectMaximisedBy([&] { click(Button::Maximise); }, "maximise button");
    expectRestoredBy([&] { click(Button::Maximise); }, start, "maximise button");
    expectMaximisedBy([&] { doubleClickBar(false); }, "double-click");
    expectRestoredBy([&] { doubleClickBar(false); }, start, "double-click");

    // A press on a maximised window's bar that moves by a pixel or two: the
    // window manager keeps the window where it is, maximised, and the first
    // request after it restores.
    expectMaximisedBy([&] { click(Button::Maximise); }, "maximise button before a small drag");
    dragBar(2, 1);
    expectRestoredBy([&] { click(Button::Maximise); }, start, "maximise button after a small drag");
    expectMaximisedBy([&] { doubleClickBar(false); }, "double-click before a jittery one");
    expectRestoredBy([&] { doubleClickBar(true); }, start, "double-click with a pixel of movement");

    // Minimise: iconic; activation, as a taskbar does it, brings it back where it was.
    click(Button::Minimise);
    EXPECT_TRUE(waitFor([&] { return x->wmState(window) == 3; })) << "not iconic";
    x->activate(window);
    EXPECT_TRUE(waitFor([&] { return x->wmState(window) == 1 && geometry() == start; }))
        << "not back: WM_STATE " << x->wmState(window) << ", " << describe(geometry());

    // A drag on the bar moves the window by the drag.
    const ScreenRect moved { start.x + 60, start.y + 40, start.width, start.height };
    dragBar(60, 40);
    EXPECT_TRUE(waitFor([&] { return geometry() == moved; })) << describe(geometry()) << ", not " << describe(moved);

    // Close: the program ends and stops both channels on its way out.
    click(Button::Close);
    const auto exitDeadline = std::chrono::steady_clock::now() + kTimeout;
    while (program->running() && std::chrono::steady_clock::now() < exitDeadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(program->running()) << "the program still runs 60 s after its close button was clicked";
    EXPECT_EQ(program->exitDescription(), "exited with 0");
    const std::string output = fileText(programLog);
    EXPECT_EQ(linesStartingWith(output, "UDP Broadcaster stopped").size(), 2u) << output;
    EXPECT_EQ(maximiseMessages, linesStartingWith(output, "isMax").size()) << "a request nobody asked for\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Desks, ProgramUnderWindowManager, testing::ValuesIn(kDesks),
    [](const testing::TestParamInfo<Desk>& desk) { return std::string(desk.param.name); });

} // namespace
