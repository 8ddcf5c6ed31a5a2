// The whole program on a virtual screen: the real executable under Xvfb, in
// this test's own network namespace, with three pretend devices on a bridge
// named as the Ethernet adapter. The test clicks Search like a user, waits
// for the rows, keeps a screenshot for people to look at and checks it.

#include "child_process.h"
#include "netlab.h"
#include "scratch_dir.h"
#include "scripted_device.h"
#include "xvfb_display.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// Three quarters of 1920 by 0.7 of 1080, centred.
const QRect kExpectedGeometry(240, 162, 1440, 756);
// Guards against a program that never draws: a sanitizer build on a loaded
// machine has taken more than 20 s to show its window.
constexpr auto kWindowTimeout = 60s;
constexpr auto kRowsTimeout = 60s;
// Only a guard against a program that never ends: the sanitizer build's leak
// check at exit has taken more than 10 s on a loaded machine.
constexpr auto kExitTimeout = 60s;

const QColor kWindowBackground(35, 35, 35);
const QColor kTitleBarBackground(40, 40, 40);
const QColor kEmptyTable(0x2b, 0x2b, 0x2b);
const QColor kRowBand(0x34, 0x34, 0x34);
const QColor kAlternateRowBand(0x32, 0x32, 0x32);
const QColor kConflictText(250, 81, 81);
const QColor kHeaderSection(0x3c, 0x3c, 0x3c);

bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The Search button's gradient runs from #6292EA to #634EFF: blue, with red near 0x62.
bool searchGradient(QColor c)
{
    return c.blue() >= 0xE0 && std::abs(c.red() - 0x62) <= 6 && c.green() >= 0x48 && c.green() <= 0x98;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Band {
    int top;
    int bottom; // inclusive
};

// Horizontal bands of the row colour: pixel lines of the table where at least
// a quarter of the pixels show a row's background, at least 30 lines tall.
// Cell text and the row buttons cover the rest of such a line.
std::vector<Band> rowBands(const QImage& image, int tableTop)
{
    std::vector<Band> bands;
    const int left = 40, right = image.width() - 40;
    int runStart = -1;
    for (int y = tableTop; y <= image.height(); ++y) {
        int matching = 0;
        if (y < image.height())
            for (int x = left; x < right; ++x) {
                const QColor c = image.pixelColor(x, y);
                matching += near(c, kRowBand, 2) || near(c, kAlternateRowBand, 2);
            }
        const bool rowLine = y < image.height() && matching * 4 >= right - left;
        if (rowLine && runStart < 0)
            runStart = y;
        if (!rowLine && runStart >= 0) {
            if (y - runStart >= 30)
                bands.push_back({ runStart, y - 1 });
            runStart = -1;
        }
    }
    return bands;
}

// The ink widths of the words on lines top to bottom (exclusive), left to
// right: ink is what is much brighter than the header's section colour, and
// a word ends where 12 columns without ink follow.
std::vector<int> wordWidths(const QImage& image, int top, int bottom)
{
    std::vector<int> widths;
    int wordStart = -1, lastInk = -1;
    for (int x = 0; x <= image.width(); ++x) {
        bool ink = false;
        for (int y = top; y < bottom && x < image.width() && !ink; ++y)
            ink = qGray(image.pixel(x, y)) >= 0x90;
        if (ink) {
            if (wordStart < 0)
                wordStart = x;
            lastInk = x;
        } else if (wordStart >= 0 && (x - lastInk >= 12 || x == image.width())) {
            widths.push_back(lastInk - wordStart + 1);
            wordStart = -1;
        }
    }
    return widths;
}

// The words of the table's header: the first band of the section colour below the table's top.
std::vector<int> headerWordWidths(const QImage& image, int tableTop)
{
    int top = -1;
    for (int y = tableTop; y < image.height(); ++y) {
        int matching = 0;
        for (int x = 40; x < image.width() - 40; ++x)
            matching += near(image.pixelColor(x, y), kHeaderSection, 2);
        const bool headerLine = matching * 2 >= image.width() - 80;
        if (headerLine && top < 0)
            top = y;
        if (!headerLine && top >= 0)
            return wordWidths(image, top, y);
    }
    return {};
}

// The ink width of `word` as `family` draws it in the header's style: bold,
// 20 pixels, light on the section colour.
int drawnWidth(const QString& word, const QString& family)
{
    QImage image(400, 60, QImage::Format_RGB32);
    image.fill(kHeaderSection);
    QFont font(family);
    font.setPixelSize(20);
    font.setBold(true);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0xf0, 0xf0, 0xf0));
    painter.drawText(image.rect(), Qt::AlignCenter, word);
    painter.end();
    const std::vector<int> widths = wordWidths(image, 0, image.height());
    return widths.size() == 1 ? widths[0] : -1;
}

// Lines of the image that hold conflict-red text.
std::vector<int> conflictLines(const QImage& image, int tableTop)
{
    std::vector<int> lines;
    for (int y = tableTop; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), kConflictText, 6)) {
                lines.push_back(y);
                break;
            }
    return lines;
}

class ProgramOnScreen : public testing::Test {
protected:
    void TearDown() override
    {
        if (program) {
            program->stop();
            if (HasFailure())
                std::printf("--- program output ---\n%s\n", fileText(programLog).c_str());
        }
        program.reset();
        devices.clear();
        lab.reset();
        display.reset();
    }

    std::string x(const std::string& command, int* status = nullptr) const
    {
        return netlab::commandOutput("DISPLAY=" + display->display() + " " + command, status);
    }

    // Captures the window to `path` and loads it.
    QImage capture(const std::string& path) const
    {
        int status = -1;
        x("import -window " + window + " png:" + path + " 2>&1", &status);
        if (status != 0)
            return {};
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

    // First, so that it goes last: the program writes its log there.
    const testsupport::ScratchDir scratch { "corvanel-screenshot" };
    const std::string programLog = scratch.file("program.log");
    std::unique_ptr<netlab::XvfbDisplay> display;
    std::unique_ptr<netlab::Lab> lab;
    std::vector<std::unique_ptr<netlab::ScriptedDevice>> devices;
    std::unique_ptr<netlab::ChildProcess> program;
    std::string window;
};

TEST_F(ProgramOnScreen, SearchFillsTheDarkRoundedWindowWithSortedDeviceRows)
{
    NETLAB_REQUIRE_ISOLATION();
    for (const char* tool : { "Xvfb", "xdotool", "import", "xwininfo" })
        if (!netlab::onPath(tool)) {
            if (netlab::isolationRequired())
                FAIL() << tool << " is missing (scripts/setup.sh installs it)";
            GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
        }

    // The segment that the program broadcasts on and sweeps: a bridge named as
    // the Ethernet adapter, three devices on it. The second one reports a MAC
    // that is not its interface's, so the sweep's ARP table shows its address
    // under another MAC: a conflict.
    lab = std::make_unique<netlab::Lab>();
    const std::string bridge = lab->addSegment("10.73.0.1/24");
    ASSERT_EQ(netlab::sh("ip link set dev " + bridge + " alias 以太网"), 0);
    struct DeviceSpec {
        const char* address;
        const char* name;
        bool foreignMac;
    };
    const DeviceSpec specs[] = { { "10.73.0.23/24", "NVR-1", false }, { "10.73.0.21/24", "Cam-1", false },
        { "10.73.0.22/24", "Cam-2", true } };
    for (const DeviceSpec& spec : specs) {
        const netlab::Host host = lab->addHostOn(bridge, spec.address);
        netlab::ScriptedDevice::Options options;
        options.mac = spec.foreignMac ? "02:73:00:00:00:22" : host.mac;
        options.name = spec.name;
        options.type = spec.name;
        options.gateway = "10.73.0.1";
        devices.push_back(std::make_unique<netlab::ScriptedDevice>(host, options));
        ASSERT_TRUE(devices.back()->started()) << devices.back()->startError();
    }

    display = std::make_unique<netlab::XvfbDisplay>(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(display->started()) << display->startError();

    netlab::ChildProcess::Options options;
    options.environment = { { "DISPLAY", display->display() }, { "QT_QPA_PLATFORM", "xcb" },
        { "LSAN_OPTIONS", "suppressions=" CORVANEL_LEAK_SUPPRESSIONS } };
    options.outputPath = programLog;
    program = std::make_unique<netlab::ChildProcess>(std::vector<std::string> { CORVANEL_PROGRAM }, options);
    ASSERT_TRUE(program->started()) << program->startError();

    // The frameless window has no frame of the window manager (there is none);
    // it is found by its title and its process.
    const auto windowDeadline = std::chrono::steady_clock::now() + kWindowTimeout;
    while (window.empty() && std::chrono::steady_clock::now() < windowDeadline) {
        ASSERT_TRUE(program->running()) << "the program ended: " << program->exitDescription();
        window = display->visibleWindowOf(program->pid(), "Brenvolt");
        if (window.empty())
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(window.empty()) << "no visible window titled Brenvolt within 60 s";

    const netlab::WindowGeometry placed = display->geometryOf(window);
    const QRect geometry(placed.x, placed.y, placed.width, placed.height);
    EXPECT_EQ(geometry, kExpectedGeometry) << "window size rule for a 1920x1080 screen";
    // The shadow margin and the rounded corners are see-through only in a
    // window made with an alpha channel: 32 bits deep on X11.
    const std::string info = x("xwininfo -id " + window);
    EXPECT_NE(info.find("Depth: 32\n"), std::string::npos) << "the window has no alpha channel:\n" << info;

    // Wait until the window has painted its dark panel and the Search button,
    // and the table has its lasting look (it is styled 100 ms after start).
    const std::string beforePath = CORVANEL_SCREENSHOT_DIR "/screenshot-before-search.png";
    QImage before;
    QRect searchButton;
    const auto styled = [&] {
        return !before.isNull() && near(before.pixelColor(before.width() / 2, before.height() * 3 / 4), kEmptyTable);
    };
    while ((searchButton.isNull() || !styled()) && std::chrono::steady_clock::now() < windowDeadline) {
        std::this_thread::sleep_for(200ms);
        before = capture(beforePath);
        searchButton = {};
        for (int y = 0; y < std::min(before.height(), 200); ++y)
            for (int x = before.width() / 2; x < before.width(); ++x)
                if (searchGradient(before.pixelColor(x, y)))
                    searchButton |= QRect(x, y, 1, 1);
        if (searchButton.width() < 40 || searchButton.height() < 20)
            searchButton = {};
    }
    ASSERT_FALSE(searchButton.isNull()) << "no Search button drawn within 60 s; last capture " << beforePath;
    ASSERT_TRUE(styled()) << "the table never showed its lasting look; last capture " << beforePath;
    ASSERT_EQ(before.size(), kExpectedGeometry.size());

    // Dark theme: title bar rgb(40,40,40), the device page rgb(35,35,35), the
    // empty table #2b2b2b; the panel's corners are rounded, so its corner
    // pixel is not the title bar's colour.
    EXPECT_TRUE(near(before.pixelColor(8, 30), kTitleBarBackground)) << before.pixelColor(8, 30).name().toStdString();
    EXPECT_TRUE(near(before.pixelColor(8, before.height() / 2), kWindowBackground))
        << before.pixelColor(8, before.height() / 2).name().toStdString();
    const QPoint tableMiddle(before.width() / 2, before.height() * 3 / 4);
    EXPECT_TRUE(near(before.pixelColor(tableMiddle), kEmptyTable))
        << before.pixelColor(tableMiddle).name().toStdString();
    EXPECT_FALSE(near(before.pixelColor(4, 4), kTitleBarBackground)) << "the top-left corner is not rounded";
    const int tableTop = searchButton.bottom() + 1;
    EXPECT_TRUE(rowBands(before, tableTop).empty()) << "rows before any search";

    // The header's words are drawn in the Hei face that stands in for 黑体:
    // each as wide as WenQuanYi Micro Hei draws it here (give or take the
    // edges' anti-aliasing), all together narrower than fontconfig's default
    // sans-serif would draw them.
    const std::vector<int> words = headerWordWidths(before, tableTop);
    const QStringList headings = QStringLiteral("Name MAC IP Submask Gateway").split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), std::size_t(headings.size())) << "header words; see " << beforePath;
    int drawnTotal = 0, heiTotal = 0, dejaVuTotal = 0;
    for (int i = 0; i < headings.size(); ++i) {
        const int hei = drawnWidth(headings[i], QStringLiteral("WenQuanYi Micro Hei"));
        drawnTotal += words[i];
        heiTotal += hei;
        dejaVuTotal += drawnWidth(headings[i], QStringLiteral("DejaVu Sans"));
        EXPECT_NEAR(words[i], hei, 2) << headings[i].toStdString() << " in WenQuanYi Micro Hei; see " << beforePath;
    }
    EXPECT_LT(std::abs(drawnTotal - heiTotal), std::abs(drawnTotal - dejaVuTotal))
        << "header words " << drawnTotal << " pixels wide, " << heiTotal << " in WenQuanYi Micro Hei, " << dejaVuTotal
        << " in DejaVu Sans";

    // Search, clicked where a user would.
    const QPoint click = geometry.topLeft() + searchButton.center();
    int status = -1;
    x("xdotool mousemove --sync " + std::to_string(click.x()) + " " + std::to_string(click.y()) + " click 1", &status);
    ASSERT_EQ(status, 0) << "xdotool could not click";

    // Rows appear as the devices answer; the conflict marking follows the sweep.
    const std::string screenshotPath = CORVANEL_SCREENSHOT_DIR "/screenshot.png";
    QImage after;
    std::vector<Band> bands;
    std::vector<int> red;
    const auto rowsDeadline = std::chrono::steady_clock::now() + kRowsTimeout;
    do {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(program->running()) << "the program ended: " << program->exitDescription();
        after = capture(screenshotPath);
        if (after.isNull())
            continue;
        bands = rowBands(after, tableTop);
        red = conflictLines(after, tableTop);
    } while ((bands.size() < 3 || red.empty()) && std::chrono::steady_clock::now() < rowsDeadline);
    std::printf("screenshot: %s\n", screenshotPath.c_str());

    ASSERT_EQ(bands.size(), 3u) << "device rows drawn; see " << screenshotPath;
    ASSERT_FALSE(red.empty()) << "no conflict-red text; see " << screenshotPath;
    // Sorted by IP address, the conflicting 10.73.0.22 is the second row, and
    // only its IP text is red.
    for (int line : red)
        EXPECT_TRUE(line >= bands[1].top - 15 && line <= bands[1].bottom) << "red text on line " << line;
    // The rows are bars of equal height.
    for (const Band& band : bands)
        EXPECT_EQ(band.bottom - band.top, bands[0].bottom - bands[0].top);

    // Close, clicked on the cross at the right end of the title bar: the event
    // loop ends, the program returns 0 and stops both channels on its way out.
    QPoint cross;
    for (int y = 10; y < 46; ++y)
        for (int x = after.width() - 60; x < after.width(); ++x)
            if (near(after.pixelColor(x, y), QColor(230, 230, 230), 12) && x > cross.x())
                cross = QPoint(x - 6, y);
    ASSERT_FALSE(cross.isNull()) << "no close cross drawn; see " << screenshotPath;
    const QPoint closeClick = geometry.topLeft() + cross;
    x("xdotool mousemove --sync " + std::to_string(closeClick.x()) + " " + std::to_string(closeClick.y()) + " click 1",
        &status);
    ASSERT_EQ(status, 0) << "xdotool could not click";
    const auto exitDeadline = std::chrono::steady_clock::now() + kExitTimeout;
    while (program->running() && std::chrono::steady_clock::now() < exitDeadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(program->running()) << "the program still runs 60 s after its close button was clicked";
    EXPECT_EQ(program->exitDescription(), "exited with 0");

    const std::string output = fileText(programLog);
    EXPECT_NE(output.find("UDP Broadcaster started"), std::string::npos) << output;
    const std::string stopped = "UDP Broadcaster stopped\n";
    const auto first = output.find(stopped);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_NE(output.find(stopped, first + stopped.size()), std::string::npos) << "both channels stop\n" << output;
}

} // namespace
