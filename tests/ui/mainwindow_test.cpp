/*
 * Tests the main window by building it through the Window fixture, which gives the table, the two
 * counters and Search, and then checking the widget tree, the sheets, the timing of the table's
 * lasting look, the column widths and how device reports turn into rows. Most tests wait on the
 * event loop with waitFor, because the lasting table sheet arrives from a timer and rows arrive
 * after frames are handled. Frames go in either through the fake process platform's deliver, which
 * hands bytes to a channel's port, or by calling udpReceiveFun and textReceiveFun directly.
 * g_mainWindow ties the receive handlers to the one living window, so reports sent with no window
 * are dropped.
 */
#include "console_writes.h"
#include "ui/mainwindow.h"

#include "discovery/search_frames.h"
#include "discovery/search_reply_handler.h"
#include "discovery/text_frames.h"
#include "discovery/text_reply_handler.h"
#include "test_frames.h"
#include "test_text.h"
#include "ui/stylesheets.h"
#include "window_fixture.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QSpacerItem>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

using testsupport::bytesOf;
using testsupport::occurrences;
using testsupport::searchReplyFrame;
using testsupport::waitFor;
using uitest::processPlatform;
using uitest::Window;

namespace {

// Walks the layouts by position rather than finding widgets by name, so moving a spacer or a
// button fails here even when every object name still exists.
TEST(MainWindow, UiRecordBuildsTheTreeInOrder)
{
    Window w(false);
    EXPECT_EQ(w.window->objectName(), QStringLiteral("mainwindow"));
    EXPECT_EQ(w.window->size(), QSize(1026, 1069));
    EXPECT_TRUE(w.window->testAttribute(Qt::WA_StyledBackground));

    auto* outer = qobject_cast<QVBoxLayout*>(w.window->layout());
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->objectName(), QStringLiteral("verticalLayout"));
    ASSERT_EQ(outer->count(), 2);
    auto* bar = qobject_cast<QGroupBox*>(outer->itemAt(0)->widget());
    auto* frame = qobject_cast<QGroupBox*>(outer->itemAt(1)->widget());
    ASSERT_TRUE(bar && frame);
    EXPECT_EQ(bar->objectName(), QStringLiteral("groupBox"));
    EXPECT_EQ(frame->objectName(), QStringLiteral("groupBox_3"));
    EXPECT_TRUE(bar->title().isEmpty());
    EXPECT_TRUE(frame->title().isEmpty());

    QLayout* row = bar->layout();
    ASSERT_EQ(row->objectName(), QStringLiteral("horizontalLayout_5"));
    ASSERT_EQ(row->count(), 7); // four spacers and three buttons
    const struct {
        int width;
        QSizePolicy::Policy policy;
    } spacers[] = { { 20, QSizePolicy::Fixed }, { 40, QSizePolicy::Fixed }, { 120, QSizePolicy::Expanding },
        { 20, QSizePolicy::Fixed } };
    const char* buttons[] = { "pushButton_16", "pushButton_15", "pushButton_14" };
    // Items alternate spacer, button: index 2i is spacer i and 2i+1 is button i, so i=0 reads the
    // 20 px fixed spacer at 0 and pushButton_16 at 1, and i=2 reads the 120 px expanding spacer at
    // 4 and pushButton_14 at 5.
    for (int i = 0; i < 4; ++i) {
        QSpacerItem* spacer = row->itemAt(2 * i)->spacerItem();
        ASSERT_TRUE(spacer) << i;
        EXPECT_EQ(spacer->sizeHint(), QSize(spacers[i].width, 20)) << i;
        EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), spacers[i].policy) << i;
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum) << i;
        // The fourth spacer sits at index 6 and is the row's last item; reading a button at index
        // 7 would run past the seven items.
        if (i == 3)
            break;
        auto* button = qobject_cast<QPushButton*>(row->itemAt(2 * i + 1)->widget());
        ASSERT_TRUE(button) << i;
        EXPECT_EQ(button->objectName(), QLatin1String(buttons[i]));
        EXPECT_EQ(button->minimumSize(), QSize(130, 50));
        EXPECT_EQ(button->maximumSize(), QSize(130, 50));
        EXPECT_FALSE(button->isCheckable());
    }
    // At construction both counters are disabled and read zero, while Search is the one enabled
    // button.
    EXPECT_FALSE(w.deviceCounter->isEnabled());
    EXPECT_FALSE(w.conflictCounter->isEnabled());
    EXPECT_TRUE(w.search->isEnabled());
    EXPECT_EQ(w.deviceCounter->text(), QStringLiteral("Device:0"));
    EXPECT_EQ(w.conflictCounter->text(), QStringLiteral("Conflicts:0"));
    EXPECT_EQ(w.search->text(), QStringLiteral("Search"));

    ASSERT_EQ(frame->layout()->objectName(), QStringLiteral("verticalLayout_6"));
    ASSERT_EQ(frame->layout()->count(), 1);
    EXPECT_EQ(frame->layout()->itemAt(0)->widget(), w.table);
    // Columns 5 and 6 carry empty headers; they hold the row buttons placed as cell widgets.
    ASSERT_EQ(w.table->columnCount(), 7);
    const QStringList headers { QStringLiteral("Name"), QStringLiteral("MAC"), QStringLiteral("IP"),
        QStringLiteral("Submask"), QStringLiteral("Gateway"), QString(), QString() };
    for (int column = 0; column < 7; ++column) {
        ASSERT_TRUE(w.table->horizontalHeaderItem(column)) << column;
        EXPECT_EQ(w.table->horizontalHeaderItem(column)->text(), headers[column]);
    }
    QHeaderView* horizontal = w.table->horizontalHeader();
    // These are the header settings before the lasting look; the next test shows that
    // stretchLastSection turns off and the vertical header is hidden once the lasting sheet
    // arrives.
    EXPECT_FALSE(horizontal->highlightSections());
    EXPECT_EQ(horizontal->minimumSectionSize(), 60);
    EXPECT_FALSE(horizontal->isSortIndicatorShown());
    EXPECT_TRUE(horizontal->stretchLastSection());
    QHeaderView* vertical = w.table->verticalHeader();
    EXPECT_FALSE(vertical->isHidden());
    EXPECT_FALSE(vertical->highlightSections());
    EXPECT_FALSE(vertical->isSortIndicatorShown());
    EXPECT_FALSE(vertical->stretchLastSection());
    EXPECT_EQ(w.table->rowCount(), 0);
}

// Notes when the watched widget takes the given style sheet.
class SheetClock : public QObject {
public:
    SheetClock(QWidget* watched, QString sheet) : watched_(watched), sheet_(std::move(sheet))
    {
        watched->installEventFilter(this);
    }
    // Empty until the first matching style change; the tests poll it with waitFor.
    std::optional<std::chrono::steady_clock::time_point> taken;

protected:
    // Only observes: returning false lets every event go on to the table unchanged.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The !taken check keeps the first moment the sheet matched, so later style changes cannot
        // move the time forward.
        if (event->type() == QEvent::StyleChange && !taken && watched_->styleSheet() == sheet_)
            taken = std::chrono::steady_clock::now();
        return false;
    }

private:
    QWidget* watched_;
    QString sheet_;
};

// Compares the table before and after its timer: first sheet, visible vertical header and
// stretched last section, then the dark sheet, a fixed 60 px header, a hidden vertical header and
// fixed resize mode in each of the seven columns.
TEST(MainWindow, TableTakesItsLastingLook100msAfterConstruction)
{
    Window w;
    EXPECT_EQ(w.table->styleSheet(), stylesheets::firstTable());
    EXPECT_FALSE(w.table->verticalHeader()->isHidden());
    EXPECT_TRUE(w.table->horizontalHeader()->stretchLastSection());

    ASSERT_TRUE(waitFor([&] { return w.table->styleSheet() == g_tableStyleDark; }));
    EXPECT_EQ(w.table->horizontalHeader()->height(), 60);
    EXPECT_EQ(w.table->horizontalHeader()->minimumHeight(), 60);
    EXPECT_EQ(w.table->horizontalHeader()->maximumHeight(), 60);
    EXPECT_TRUE(w.table->verticalHeader()->isHidden());
    EXPECT_FALSE(w.table->horizontalHeader()->stretchLastSection());
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(w.table->horizontalHeader()->sectionResizeMode(column), QHeaderView::Fixed) << column;
}

// The fake platform, noting when the GUI thread last bound a socket: the
// constructor's last call into the platform, just before it sets its timers.
class BindClock : public fake::FakePlatform {
public:
    // Only binds made on the GUI thread are timed; binds from any other thread pass through
    // untouched.
    int bind(platform::SocketHandle socket, platform::Ipv4 address, std::uint16_t port) override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            lastGuiBind = std::chrono::steady_clock::now();
        return FakePlatform::bind(socket, address, port);
    }
    // Left at the clock's epoch when no GUI-thread bind happened, which the test checks before
    // subtracting.
    std::chrono::steady_clock::time_point lastGuiBind;
};

// Times the 100 ms from the constructor's last platform call, not from test start, so slow
// construction cannot hide a timer that fires early.
TEST(MainWindow, TableStylingWaits100msAfterConstruction)
{
    // Never removed: the channels stop through it at process exit.
    auto* os = new BindClock;
    platform::installForProcess(*os);
    // Unshown, so that nothing but the styling timer runs in the event loop.
    mainwindow window;
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    ASSERT_NE(table, nullptr);
    // Installed after construction returns; the sheet must therefore arrive later, from the timer.
    SheetClock clock(table, g_tableStyleDark);
    ASSERT_TRUE(waitFor([&] { return clock.taken.has_value(); }));
    ASSERT_NE(os->lastGuiBind, std::chrono::steady_clock::time_point()) << "the channels bound no socket";
    // The gap from the last GUI bind to the first dark-sheet StyleChange must be at least 100 ms;
    // on failure it is printed in microseconds.
    EXPECT_GE(*clock.taken - os->lastGuiBind, std::chrono::milliseconds(100))
        << std::chrono::duration_cast<std::chrono::microseconds>(*clock.taken - os->lastGuiBind).count() << " us";
}

// The topmost and the bottommost pixel of the vertical line through `area` that
// show the row buttons' and Search's gradient (#6292EA at the top to #634EFF
// at the bottom); text and background pixels do not count.
std::pair<QColor, QColor> gradientEnds(const QImage& image, QRect area)
{
    // Scans one column of pixels, the centre x of the area, from top to bottom.
    std::vector<QColor> found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QColor c = image.pixelColor(area.center().x(), y);
        // Keeps pixels with blue of at least 0xE0 and red within 8 of 0x62: #6292EA and #634EFF
        // both pass, while the #343434 row behind the button fails on blue.
        if (c.blue() >= 0xE0 && std::abs(c.red() - 0x62) <= 8)
            found.push_back(c);
    }
    // An empty result gives a pair of default, invalid colours, which the caller asserts against.
    if (found.empty())
        return {};
    return { found.front(), found.back() };
}

// The sheets must not only hold their values but parse, and reach the widgets
// they belong to: read the colours back from a rendering of the window, each
// where only that widget's own sheet decides.
TEST(MainWindow, SheetsPaintTheDarkLook)
{
    Window w;
    w.window->resize(1026, 700);
    ASSERT_TRUE(waitFor([&] { return w.table->styleSheet() == g_tableStyleDark; }));
    w.report(QStringLiteral("AA:BB:CC:DD:EE:01"), QStringLiteral("10.0.0.2"), QString(), QString(),
        QStringLiteral("cam"), 1);
    // Lets pending events run so the reported row is in the table before the grab.
    QCoreApplication::processEvents();
    const QImage image = w.window->grab().toImage();
    auto colourAt = [&](QWidget* widget, QPoint at) {
        // The mask drops alpha so the pixel compares with plain 0xRRGGBB constants.
        return image.pixelColor(widget->mapTo(w.window.get(), at)).rgb() & 0xFFFFFF;
    };
    auto* bar = w.window->findChild<QGroupBox*>(QStringLiteral("groupBox"));
    auto* frame = w.window->findChild<QGroupBox*>(QStringLiteral("groupBox_3"));
    ASSERT_TRUE(bar && frame);
    QWidget* viewport = w.table->viewport();
    QHeaderView* header = w.table->horizontalHeader();
    // Cell (0,1): the lasting sheet's 15 px band shows #2b2b2b near its top and the item colour
    // #343434 near its bottom.
    const QRect cell = w.table->visualRect(w.table->model()->index(0, 1));
    const QRect modifyCell = w.table->visualRect(w.table->model()->index(0, 5));
    const QRect webCell = w.table->visualRect(w.table->model()->index(0, 6));

    const struct {
        const char* what;
        QWidget* widget;
        QPoint at;
        QRgb colour;
    } points[] = {
        { "window rgb(35,35,35)", w.window.get(), { 2, 2 }, 0x232323u },
        { "table frame rgb(43,43,43)", frame, { 4, frame->height() / 2 }, 0x2b2b2bu },
        { "device counter #2b2b2b", w.deviceCounter, { 4, 4 }, 0x2b2b2bu },
        { "conflict counter #2b2b2b", w.conflictCounter, { 4, 4 }, 0x2b2b2bu },
        { "header section #3c3c3c", header, { header->sectionViewportPosition(1) + 4, 30 }, 0x3c3c3cu },
        { "table #2b2b2b below the rows", viewport, { 10, viewport->height() - 10 }, 0x2b2b2bu },
        { "the 15-pixel band", viewport, { cell.left() + 3, cell.top() + 5 }, 0x2b2b2bu },
        { "the item", viewport, { cell.left() + 3, cell.bottom() - 3 }, 0x343434u },
        // The buttons' cells are transparent: the row shows around the buttons.
        { "the Modify cell", viewport, { modifyCell.left() + 3, modifyCell.bottom() - 3 }, 0x343434u },
        { "the Access Web cell", viewport, { webCell.left() + 3, webCell.bottom() - 3 }, 0x343434u },
    };
    for (const auto& p : points)
        EXPECT_EQ(colourAt(p.widget, p.at), p.colour) << p.what;

    // The Search gradient runs from #6292EA at the top to #634EFF at the bottom.
    const QColor top = image.pixelColor(w.search->mapTo(w.window.get(), QPoint(65, 1)));
    const QColor bottom = image.pixelColor(w.search->mapTo(w.window.get(), QPoint(65, 48)));
    EXPECT_NEAR(top.green(), 0x92, 8);
    EXPECT_NEAR(bottom.green(), 0x4e, 8);
    EXPECT_NEAR(bottom.blue(), 0xff, 8);
    // So do the row buttons in the middle of their cells.
    for (const QRect& buttonCell : { modifyCell, webCell }) {
        const auto [first, last]
            = gradientEnds(image, buttonCell.translated(viewport->mapTo(w.window.get(), QPoint())));
        ASSERT_TRUE(first.isValid()) << "no gradient in the cell at x " << buttonCell.x();
        EXPECT_NEAR(first.green(), 0x92, 8) << "cell at x " << buttonCell.x();
        EXPECT_NEAR(last.green(), 0x4e, 8) << "cell at x " << buttonCell.x();
    }

    // The paddings of the bar (6 px) and the table frame (8 px) hold their contents in.
    EXPECT_EQ(bar->contentsRect(), bar->rect().marginsRemoved(QMargins(6, 6, 6, 6)));
    EXPECT_EQ(frame->contentsRect(), frame->rect().marginsRemoved(QMargins(8, 8, 8, 8)));
}

// Each parameter is a table width and the seven column widths expected at it.
class ColumnWidths : public testing::TestWithParam<std::pair<int, std::array<int, 7>>> { };

TEST_P(ColumnWidths, FollowTheTableWidth)
{
    const auto& [tableWidth, expected] = GetParam();
    Window w;
    ASSERT_TRUE(waitFor([&] { return w.table->styleSheet() == g_tableStyleDark; }));
    // The margin is the window width that is not table, so resizing the window to tableWidth plus
    // margin gives the table exactly tableWidth.
    const int margin = w.window->width() - w.table->width();
    w.window->resize(tableWidth + margin, 700);
    ASSERT_TRUE(waitFor([&] { return w.table->width() == tableWidth; }))
        << "table " << w.table->width() << " for " << tableWidth;
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(w.table->columnWidth(column), expected[column]) << "column " << column << " at " << tableWidth;
}

// At 886 the expected columns add up to exactly 886; at 1000 they add up to 996 and at 1920 to
// 1917.
INSTANTIATE_TEST_SUITE_P(MainWindow, ColumnWidths,
    testing::Values(std::make_pair(886, std::array<int, 7> { 86, 176, 136, 136, 116, 98, 138 }),
        std::make_pair(1000, std::array<int, 7> { 97, 198, 153, 153, 130, 110, 155 }),
        std::make_pair(1920, std::array<int, 7> { 186, 381, 294, 294, 251, 212, 299 })));

// Unlike ColumnWidths, this does not wait for the dark sheet first, so the width rule must already
// hold under the first sheet.
TEST(MainWindow, ColumnWidthRuleAppliesBeforeTheStyling)
{
    Window w;
    const int margin = w.window->width() - w.table->width();
    w.window->resize(1000 + margin, 700);
    ASSERT_TRUE(waitFor([&] { return w.table->width() == 1000; }));
    EXPECT_EQ(w.table->columnWidth(0), 97);
    EXPECT_EQ(w.table->columnWidth(1), 198);
}

TEST(MainWindow, BothChannelsDeliverRows)
{
    // The first call makes sure the fake process platform is set up before the window is built.
    processPlatform();
    Window w;
    auto& os = processPlatform();
    // 52380 is the text channel's port and 21089 the search channel's; each frame carries the
    // sender address that becomes the IP column.
    os.deliver(
        52380, fake::ip("10.0.0.20"), bytesOf(buildTextFrame({ { "MAC", "AA:BB:CC:DD:EE:02" }, { "NAME", "t" } })));
    os.deliver(21089, fake::ip("10.0.0.10"),
        bytesOf(searchReplyFrame(
            R"({"sn":"1","mac":"AA:BB:CC:DD:EE:01","version":"v","typeID":"S","submask":"m","gateway":"g"})")));
    ASSERT_TRUE(waitFor([&] { return w.table->rowCount() == 2; })) << w.table->rowCount();
    EXPECT_EQ(w.column(2), (QStringList { QStringLiteral("10.0.0.10"), QStringLiteral("10.0.0.20") }));
    // The search reply's typeID "S" fills the Name column, as does the text frame's NAME "t".
    EXPECT_EQ(w.column(0), (QStringList { QStringLiteral("S"), QStringLiteral("t") }));
}

TEST(MainWindow, BothChannelsFailingGiveTwoLinesAndAnEmptyWindow)
{
    auto& os = processPlatform();
    // Every bind fails, so neither channel starts; each prints one failure line to stderr, and the
    // window still shows with no rows.
    os.failSocketCall(fake::SocketCall::Bind, 10048);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    Window w;
    const std::string err = stderrWrites.take();
    EXPECT_EQ(occurrences(err, "Failed to initialize UDP broadcaster\n"), 2u) << err;
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(w.table->rowCount(), 0);
}

TEST(MainWindow, GlobalPointerNamesTheWindowForItsLifetime)
{
    // No window exists yet, so the handlers below have nowhere to put their reports.
    EXPECT_TRUE(g_mainWindow.isNull());
    // Replies before the window exists are dropped and the handlers return normally.
    const std::string reply = searchReplyFrame(
        R"({"sn":"1","mac":"AA:BB:CC:DD:EE:01","version":"v","typeID":"S","submask":"m","gateway":"g"})");
    udpReceiveFun("10.0.0.1", reply.data(), static_cast<int>(reply.size()));
    const std::string text = buildTextFrame({ { "MAC", "M" } });
    textReceiveFun("10.0.0.1", text.data(), static_cast<int>(text.size()));
    {
        Window w;
        EXPECT_EQ(g_mainWindow.data(), w.window.get());
        QCoreApplication::processEvents();
        // Replies sent before the window existed never show up as rows later.
        EXPECT_EQ(w.table->rowCount(), 0);
    }
    EXPECT_TRUE(g_mainWindow.isNull());
    // After the window is destroyed the pointer is null again, and the handlers must still return
    // normally.
    udpReceiveFun("10.0.0.1", reply.data(), static_cast<int>(reply.size()));
    textReceiveFun("10.0.0.1", text.data(), static_cast<int>(text.size()));
}

TEST(MainWindow, HandlersReachTheWindowWithTheirReports)
{
    Window w;
    const std::string reply = searchReplyFrame(
        R"({"sn":"1","mac":"AA:BB\u0000CC","version":"v","typeID":"S\u0000x","submask":"255.0.0.0","gateway":"10.0.0.254"})");
    udpReceiveFun("10.0.0.1", reply.data(), static_cast<int>(reply.size()));
    const std::string text = buildTextFrame({ { "MAC", "AA:BB:CC:DD:EE:02" }, { "MASK", "255.255.0.0" },
        { "GATEWAY", "10.1.0.1" }, { "NAME", "\xE4\xBB\xA5t" } });
    // The text frame has no IP key; the row's IP comes from the sender address 10.1.0.9.
    textReceiveFun("10.1.0.9", text.data(), static_cast<int>(text.size()));
    ASSERT_TRUE(waitFor([&] { return w.table->rowCount() == 2; }));
    EXPECT_EQ(w.text(0, 0), QStringLiteral("S")) << "cut at the NUL";
    EXPECT_EQ(w.text(0, 1), QStringLiteral("AA:BB"));
    EXPECT_EQ(w.text(0, 3), QStringLiteral("255.0.0.0"));
    EXPECT_EQ(w.text(0, 4), QStringLiteral("10.0.0.254"));
    // The NAME bytes come through decoded as UTF-8.
    EXPECT_EQ(w.text(1, 0), QString::fromUtf8("\xE4\xBB\xA5t"));
    EXPECT_EQ(w.text(1, 2), QStringLiteral("10.1.0.9"));
    EXPECT_EQ(w.text(1, 3), QStringLiteral("255.255.0.0"));
}

// Substring checks only confirm that the values are present; SheetsPaintTheDarkLook confirms that
// the sheets parse and reach their widgets.
TEST(MainWindow, StylesheetsHoldTheirKeyValues)
{
    const struct {
        const char* what;
        QString sheet;
        std::vector<const char*> parts;
    } cases[] = {
        { "window", stylesheets::window(), { "rgb(35, 35, 35)", "bottom-left-radius: 10px", "top-left-radius: 0px" } },
        { "bar", stylesheets::bar(),
            { "QGroupBox", "rgb(35,35,35)", "rgba(255,255,255,0.8)", "16px", "padding: 6px" } },
        { "frame", stylesheets::tableFrame(), { "QGroupBox#groupBox_3", "rgb(43,43,43)", "padding: 8px" } },
        { "counter", stylesheets::counterButton(), { "#2b2b2b", "font-size: 20px", "#72A2EA", "#854EFF", "#5282DA" } },
        { "search", stylesheets::searchButton(), { "#6292EA", "#634EFF", "font-size: 20px", "rgb(227,227,227)" } },
        { "row buttons", g_buttonStyleSheet,
            { "#6292EA", "#634EFF", "font-size: 18px", "#443EEF", "0px solid #2e6da4" } },
        { "lasting table", g_tableStyleDark,
            { "#2b2b2b", "15px solid #2B2B2B", "#343434", "alternate-background-color: #6c6c6c", "#4a90e2" } },
        { "first table", stylesheets::firstTable(),
            { "#3b3b3b", "padding: 8px 12px", "transparent", "color: #ffffff" } },
    };
    for (const auto& c : cases)
        for (const char* part : c.parts)
            EXPECT_TRUE(c.sheet.contains(QLatin1String(part))) << c.what << " lacks " << part;
    // The 15 px band belongs to the lasting sheet alone; the first sheet must not contain it.
    EXPECT_FALSE(stylesheets::firstTable().contains(QLatin1String("15px"))) << "no band in the first sheet";
}

} // namespace
