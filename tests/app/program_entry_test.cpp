// The program's start as main() makes it, on virtual X screens of several
// pixel densities: the entry's high-DPI settings decide the window's size in
// screen pixels and the resolution of its icons, its font the widths of the
// texts. Every test is a process of its own (in its own network namespace)
// that makes the application itself, after the entry's first settings.

#include "app/brenvolt.h"
#include "app/program_setup.h"
#include "child_process.h"
#include "dialogs/modifyipdialog.h"
#include "frame/ctitlebar.h"
#include "netlab.h"
#include "offline_channels.h"
#include "ui/mainwindow.h"
#include "wait_for.h"
#include "xvfb_display.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

// Qt's X11 platform plugin talks to D-Bus, and libdbus keeps its connection
// buffers to the end of the process; the leak checker of the sanitizer
// builds is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

// Readable rectangles in failure messages.
static void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << "x" << rect.height() << " at (" << rect.x() << "," << rect.y() << ")";
}

namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// Only ends a hang: nothing here is timed.
constexpr int kWaitMs = static_cast<int>(testsupport::kHangTimeout.count());
const QString kHei = QString::fromUtf8("\xE9\xBB\x91\xE4\xBD\x93"); // 黑体

// The X tools a test needs; without them it fails where isolation is required (CI) and skips elsewhere.
#define REQUIRE_X_TOOLS()                                                                                              \
    for (const char* tool : { "Xvfb", "xdotool" })                                                                     \
        if (!netlab::onPath(tool)) {                                                                                   \
            if (netlab::isolationRequired())                                                                           \
                FAIL() << tool << " is missing (scripts/setup.sh installs it)";                                        \
            GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";                                      \
        }

QRect screenGeometry(const netlab::XvfbDisplay& display, const std::string& window)
{
    const netlab::WindowGeometry placed = display.geometryOf(window);
    return QRect(placed.x, placed.y, placed.width, placed.height);
}

// An X screen of `dpi`, then the application as main() makes it, and the top-level window shown.
class ProgramStart : public testing::Test {
protected:
    void start(int dpi)
    {
        display = std::make_unique<netlab::XvfbDisplay>(kScreenWidth, kScreenHeight, dpi);
        ASSERT_TRUE(display->started()) << display->startError();
        ::setenv("DISPLAY", display->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);

        setHighDpiBehaviour();
        application = std::make_unique<QApplication>(argc, argv);
        setApplicationFont();

        installOfflinePlatformForProcess();
        window = std::make_unique<Brenvolt>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs)) << "the window was never shown";
        bar = window->findChild<CTitleBar*>();
        ASSERT_NE(bar, nullptr);
    }

    void TearDown() override
    {
        window.reset();
        application.reset();
        display.reset();
    }

    char programName[32] = "program_entry_test";
    char* argv[2] = { programName, nullptr };
    int argc = 1;
    std::unique_ptr<netlab::XvfbDisplay> display;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<Brenvolt> window;
    CTitleBar* bar = nullptr;
};

struct DensityCase {
    const char* name;
    int dpi;
    QRect geometry; // in screen pixels
};

class ProgramStartAtDensity : public ProgramStart, public testing::WithParamInterface<DensityCase> { };

// Scaled, the window follows the size rule on the screen's size in
// device-independent pixels: 960x540 at 192 dpi, a window of 816x378 at
// (72,81), twice that in screen pixels. Xvfb keeps the screen's size in whole
// millimetres, so 144 dpi gives the factor 1.4985: unrounded, a screen of
// 1281x721 and a window of 1088x504 at (96,108); rounded, it would be 1 and
// the window 1440x756 at (240,162), as without scaling.
TEST_P(ProgramStartAtDensity, ScalesTheWindowAndItsIconsAndSetsTheHeiFont)
{
    REQUIRE_X_TOOLS();
    const DensityCase& c = GetParam();
    start(c.dpi);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(screenGeometry(*display, std::to_string(window->winId())), c.geometry);

    // The style draws a button's icon with the pixmap that the icon gives for the button's window.
    const qreal ratio = window->devicePixelRatioF();
    for (const char* name : { "btnMin_3", "btnMin", "btnMax", "btnClose" }) {
        auto* button = bar->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        const QPixmap pixmap = button->icon().pixmap(window->windowHandle(), button->iconSize());
        EXPECT_NEAR(pixmap.devicePixelRatio(), ratio, 0.01)
            << name << " drawn at " << pixmap.width() << "x" << pixmap.height() << " for " << button->iconSize().width()
            << "x" << button->iconSize().height();
    }

    auto* title = bar->findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().family().toStdString(), kHei.toStdString());
    if (!QFontDatabase().hasFamily(kHei)) {
        EXPECT_EQ(QFontInfo(title->font()).family().toStdString(), "WenQuanYi Micro Hei");
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramStartAtDensity,
    testing::Values(DensityCase { "Dpi96", 96, QRect(240, 162, 1440, 756) },
        DensityCase { "Dpi144", 144, QRect(144, 162, 1630, 755) },
        DensityCase { "Dpi192", 192, QRect(144, 162, 1632, 756) }),
    [](const testing::TestParamInfo<DensityCase>& param) { return std::string(param.param.name); });

int advance(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// The window on a 1920x1080 screen at 96 dpi, and a Modify dialog on it as a
// row's button opens one: no text is wider than the room it is drawn in.
TEST_F(ProgramStart, TextsFitTheirLabelsAndHeaderSectionsAt96Dpi)
{
    REQUIRE_X_TOOLS();
    start(96);
    if (HasFatalFailure())
        return;

    // The header has its lasting look once the table is styled, shortly after start.
    auto* table = window->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->height() == 60; }, kWaitMs))
        << "the table was not styled within 20 s";
    // The sheet draws the section texts bold at 20 pixels.
    QFont sectionFont = header->font();
    sectionFont.setBold(true);
    sectionFont.setPixelSize(20);
    for (int section = 0; section < header->count(); ++section) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.rect
            = QRect(header->sectionViewportPosition(section), 0, header->sectionSize(section), header->height());
        option.section = section;
        option.text = table->horizontalHeaderItem(section) ? table->horizontalHeaderItem(section)->text() : QString();
        const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        std::printf("header %-8s advance %3d, room %3d\n", qPrintable(option.text), advance(sectionFont, option.text),
            label.width());
        EXPECT_LE(advance(sectionFont, option.text), label.width()) << option.text.toStdString();
    }

    auto* title = bar->findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(title, nullptr);
    std::printf("title %s advance %d, room %d\n", qPrintable(title->text()), advance(title->font(), title->text()),
        title->contentsRect().width());
    EXPECT_LE(advance(title->font(), title->text()), title->contentsRect().width());

    auto* dialog = new modifyIPDialog(window->findChild<mainwindow*>());
    dialog->show();
    for (const char* name : { "label", "label_6", "label_2", "label_3", "label_4" }) {
        auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        ASSERT_EQ(label->font().pixelSize(), 18) << name;
        std::printf("dialog %-15s advance %3d, room %3d\n", qPrintable(label->text()),
            advance(label->font(), label->text()), label->contentsRect().width());
        EXPECT_LE(advance(label->font(), label->text()), label->contentsRect().width()) << label->text().toStdString();
    }
}

// main() itself: the real program on a 192 dpi screen scales its window.
TEST(ProgramEntry, TheProgramScalesItsWindowOnA192DpiScreen)
{
    NETLAB_REQUIRE_ISOLATION();
    REQUIRE_X_TOOLS();
    netlab::XvfbDisplay display(kScreenWidth, kScreenHeight, 192);
    ASSERT_TRUE(display.started()) << display.startError();

    netlab::ChildProcess::Options options;
    options.environment = { { "DISPLAY", display.display() }, { "QT_QPA_PLATFORM", "xcb" },
        { "LSAN_OPTIONS", "suppressions=" CORVANEL_LEAK_SUPPRESSIONS } };
    netlab::ChildProcess program(std::vector<std::string> { CORVANEL_PROGRAM }, options);
    ASSERT_TRUE(program.started()) << program.startError();

    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangTimeout;
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(program.running()) << "the program ended: " << program.exitDescription();
        window = display.visibleWindowOf(program.pid(), "Brenvolt");
        if (window.empty())
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(window.empty()) << "no visible window titled Brenvolt";
    EXPECT_EQ(screenGeometry(display, window), QRect(144, 162, 1632, 756));
    program.stop();
}

} // namespace
