/*
 * Checks how normalizeMac spells a MAC, how IpAddressItem orders addresses, and how the window's
 * rows follow the reports given through the Window fixture. A report finds its row by normalized
 * MAC. A new MAC adds a row, raises the counter and re-sorts all rows by IP. A known MAC is
 * overwritten only by a text-channel report (type 1), and its row keeps its place until the next
 * new row. Each row carries its arrival key, which rowOfButton maps back to a row. Later tests
 * follow the row buttons through scrolling, resizing and focus, and read the opened URLs and log
 * text.
 */
#include "ui/device_rows.h"

#include "dialogs/modifyipdialog.h"
#include "discovery/log.h"
#include "network/local_adapter.h"
#include "ui/devicereportqueue.h"
#include "ui/ipaddressitem.h"
#include "ui/mainwindow.h"
#include "ui/stylesheets.h"
#include "url_catcher.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QObject>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <functional>
#include <mutex>
#include <regex>

using testsupport::waitFor;
using uitest::kNoText;
using uitest::q;
using uitest::UrlCatcher;
using uitest::Window;

namespace {

// The cases show that normalizeMac upper-cases and drops only colons and dashes. Spaces, dots and
// underscores stay, and a text of separators alone, such as ::--, becomes empty.
TEST(NormalizeMac, Cases)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        { "aa:bb:cc:dd:ee:01", "AABBCCDDEE01" },
        { "AA-BB-CC-DD-EE-01", "AABBCCDDEE01" },
        { "aA-bB:cc", "AABBCC" },
        { "aa bb.cc", "AA BB.CC" },
        { "", "" },
        { "::--", "" },
        { "aa_bb", "AA_BB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeMac(q(c.in)), q(c.out)) << c.in;
}

TEST(IpAddressItem, OrdersDottedQuadsByNumberAndOtherTextsByText)
{
    const struct {
        const char *a, *b;
        bool less;
    } cases[] = {
        { "10.0.0.9", "10.0.0.10", true },
        { "10.0.0.10", "10.0.0.9", false },
        { "10.0.0.1", "10.0.0.1", false },
        { "9.255.255.255", "10.0.0.0", true },
        { "192.168.2.1", "192.168.10.1", true },
        { "300.0.0.1", "255.0.0.1", false }, // no range check
        { "010.0.0.1", "9.0.0.1", false },
        { "192.168.1", "192.168.1.1", true }, // three parts: by text
        { "192.168.1.1", "192.168.1", false },
        { "1.2.3.4.5", "1.2.3.6", true }, // five parts: by text
        { "a.b.c.d", "1.2.3.4", false }, // parts that are no numbers: by text
        { "1.2.3.4", "a.b.c.d", true },
        { "10.0.0.x", "9.0.0.1", false }, // decided by the first part before the bad one is reached
        { "9.0.0.1", "10.0.0.x", true },
        { "1.2.3.4", "1.2.3.", false }, // empty part: by text
        { "1..3.4", "1.2.3.4", true },
        { "", "1.2.3.4", true },
        { "", "", false },
    };
    for (const auto& c : cases) {
        const IpAddressItem a(q(c.a));
        const IpAddressItem b(q(c.b));
        EXPECT_EQ(a < b, c.less) << c.a << " < " << c.b;
        // An item whose text changed compares by its new text.
        IpAddressItem changedA(q("0.0.0.0"));
        IpAddressItem changedB(q("x"));
        // The starting texts differ in kind, one a dotted quad and one not, so across the cases
        // the changed items also switch between number and text ordering, through setText on one
        // side and setData with EditRole on the other.
        changedA.setText(q(c.a));
        changedB.setData(Qt::EditRole, q(c.b));
        EXPECT_EQ(changedA < changedB, c.less) << c.a << " < " << c.b << " after a change";
    }
    // The other item need not be an IpAddressItem.
    EXPECT_TRUE(IpAddressItem(q("2.0.0.0")) < QTableWidgetItem(q("10.0.0.0")));
}

TEST(DeviceRows, SortedByIpWithTheirKeys)
{
    Window w;
    w.report(q("AA:00:00:00:00:01"), q("192.168.1.20"), q("255.255.255.0"), q("192.168.1.1"), q("a"), 0);
    w.report(q("AA:00:00:00:00:02"), q("192.168.1.3"), q("255.255.255.0"), q("192.168.1.1"), q("b"), 1);
    w.report(q("AA:00:00:00:00:03"), q("10.0.0.1"), q("255.0.0.0"), q("10.0.0.254"), q("c"), 0);
    EXPECT_EQ(w.column(2), (QStringList { q("10.0.0.1"), q("192.168.1.3"), q("192.168.1.20") }));
    EXPECT_EQ(w.keys(), (QList<int> { 2, 1, 0 }));
    EXPECT_EQ(w.column(0), (QStringList { q("c"), q("b"), q("a") }));
    EXPECT_EQ(w.column(3), (QStringList { q("255.0.0.0"), q("255.255.255.0"), q("255.255.255.0") }));
    EXPECT_EQ(w.column(4), (QStringList { q("10.0.0.254"), q("192.168.1.1"), q("192.168.1.1") }));
    // rowOfButton maps a key back to its current row. Key 0, device a, now sits in row 2 and key 2
    // in row 0, while key 3, which no row holds, gives -1.
    EXPECT_EQ(rowOfButton(0, w.table), 2);
    EXPECT_EQ(rowOfButton(2, w.table), 0);
    EXPECT_EQ(rowOfButton(3, w.table), -1);
    EXPECT_EQ(w.deviceCounter->text(), q("Device:3"));
    EXPECT_FALSE(w.table->showGrid());
}

TEST(DeviceRows, TextsThatAreNoDottedQuadsSortByText)
{
    Window w;
    w.report(q("01"), q("192.168.1.5"), kNoText, kNoText, kNoText, 0);
    w.report(q("02"), q("192.168.1"), kNoText, kNoText, kNoText, 0);
    w.report(q("03"), q("10.0.0.1"), kNoText, kNoText, kNoText, 0);
    w.report(q("04"), q("host.local"), kNoText, kNoText, kNoText, 0);
    EXPECT_EQ(w.column(2), (QStringList { q("10.0.0.1"), q("192.168.1"), q("192.168.1.5"), q("host.local") }));
    EXPECT_EQ(w.table->rowCount(), 4);
}

TEST(DeviceRows, MacAddressesMatchWithoutCaseAndSeparators)
{
    Window w;
    {
        w.report(q("aa:bb:cc:dd:ee:01"), q("10.0.0.1"), q("m1"), q("g1"), q("n1"), 1);
        w.report(q("AA-BB-CC-DD-EE-01"), q("10.0.0.2"), q("m2"), q("g2"), q("n2"), 1);
        ASSERT_EQ(w.table->rowCount(), 1);
        // The second text-channel report overwrites the row with its own spelling of the MAC and
        // its texts, and adds no device.
        EXPECT_EQ(w.text(0, 1), q("AA-BB-CC-DD-EE-01"));
        EXPECT_EQ(w.text(0, 2), q("10.0.0.2"));
        EXPECT_EQ(w.text(0, 0), q("n2"));
        EXPECT_EQ(w.deviceCounter->text(), q("Device:1"));
    }
    w.table->setRowCount(0);
    {
        w.report(q("aa:bb:cc:dd:ee:01"), q("10.0.0.1"), q("m1"), q("g1"), q("n1"), 1);
        w.report(q("AA-BB-CC-DD-EE-01"), q("10.0.0.2"), q("m2"), q("g2"), q("n2"), 0);
        ASSERT_EQ(w.table->rowCount(), 1);
        EXPECT_EQ(w.text(0, 1), q("aa:bb:cc:dd:ee:01")) << "the search channel changes nothing";
        EXPECT_EQ(w.text(0, 2), q("10.0.0.1"));
    }
}

TEST(DeviceRows, TextChannelOverwritesASearchChannelRow)
{
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.1"), q("255.0.0.0"), q("10.0.0.254"), q("CAM"), 0);
    w.report(q("aabbccddee01"), q("10.0.0.3"), q("255.255.0.0"), q("10.0.0.1"), q("cam1"), 1);
    ASSERT_EQ(w.table->rowCount(), 1);
    // All five texts, MAC spelling included, come from the text-channel report, while the row
    // keeps its key 0 and the count stays at one.
    EXPECT_EQ(w.text(0, 0), q("cam1"));
    EXPECT_EQ(w.text(0, 1), q("aabbccddee01"));
    EXPECT_EQ(w.text(0, 2), q("10.0.0.3"));
    EXPECT_EQ(w.text(0, 3), q("255.255.0.0"));
    EXPECT_EQ(w.text(0, 4), q("10.0.0.1"));
    EXPECT_EQ(w.keys(), QList<int> { 0 });
    EXPECT_EQ(w.deviceCounter->text(), q("Device:1"));
}

TEST(DeviceRows, UpdatedIpStaysInPlaceUntilTheNextNewRow)
{
    Window w;
    w.report(q("A"), q("10.0.0.1"), kNoText, kNoText, q("a"), 0);
    w.report(q("B"), q("10.0.0.2"), kNoText, kNoText, q("b"), 0);
    w.report(q("A"), q("10.0.0.9"), kNoText, kNoText, q("a"), 1);
    EXPECT_EQ(w.column(2), (QStringList { q("10.0.0.9"), q("10.0.0.2") }));
    w.report(q("C"), q("10.0.0.5"), kNoText, kNoText, q("c"), 0);
    EXPECT_EQ(w.column(2), (QStringList { q("10.0.0.2"), q("10.0.0.5"), q("10.0.0.9") }));
    EXPECT_EQ(w.keys(), (QList<int> { 1, 2, 0 }));
}

// Reports that wait for a later pass are applied there in one run; the rows
// come out as they do when each report is applied alone. B's new address
// ties with A's, which was placed by B's old one.
TEST(DeviceRows, ARunOfWaitingReportsGivesTheRowsOfOneByOne)
{
    Window w;
    w.report(q("B"), q("10.0.0.5"), kNoText, kNoText, q("b"), 0);
    auto* queue = w.window->findChild<DeviceReportQueue*>();
    queue->setPassBudget(std::chrono::microseconds(0));
    const struct {
        const char *mac, *ip;
        int type;
    } run[] = { { "X", "10.0.0.1", 0 }, { "A", "10.0.0.3", 0 }, { "B", "10.0.0.3", 1 }, { "C", "10.0.0.9", 0 },
        { "D", "10.0.0.3", 0 } };
    for (const auto& r : run)
        emit w.window->sigAddDeivce(q(r.mac), q(r.ip), kNoText, kNoText, q(r.mac), r.type);
    // Handing over the posted calls queues the run. With a zero pass budget not all of it is
    // applied yet, and the assert requires some reports to be waiting, so that applyAll applies
    // them as one run.
    QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
    ASSERT_FALSE(queue->isEmpty());
    queue->applyAll();
    // One by one: X and A arrive and sort as X .1, A .3, B .5, and B's update to .3 keeps it after
    // A. Then C .9 and D .3 arrive, and a stable sort keeps the tie A, B, D in that order, giving
    // X A B D C with keys 1 2 0 4 3.
    EXPECT_EQ(w.column(1), (QStringList { q("X"), q("A"), q("B"), q("D"), q("C") }));
    EXPECT_EQ(w.keys(), (QList<int> { 1, 2, 0, 4, 3 }));
    EXPECT_EQ(w.deviceCounter->text(), q("Device:5"));
}

TEST(DeviceRows, CounterCountsNewDevicesOnly)
{
    Window w;
    for (int i = 0; i < 5; ++i)
        w.report(QStringLiteral("AA:00:00:00:00:0%1").arg(i), QStringLiteral("10.0.0.%1").arg(10 - i), kNoText, kNoText,
            kNoText, i % 2);
    EXPECT_EQ(w.deviceCounter->text(), q("Device:5"));
    // The fourth device comes again, in another spelling and on both channels. It matches its row,
    // so neither the count nor the rows grow.
    w.report(q("aa-00-00-00-00-03"), q("10.0.0.99"), kNoText, kNoText, kNoText, 0);
    w.report(q("aa-00-00-00-00-03"), q("10.0.0.98"), kNoText, kNoText, kNoText, 1);
    EXPECT_EQ(w.deviceCounter->text(), q("Device:5"));
    EXPECT_EQ(w.table->rowCount(), 5);
}

TEST(DeviceRows, EmptyMacsShareOneRow)
{
    Window w;
    w.report(kNoText, q("10.0.0.1"), kNoText, kNoText, q("a"), 1);
    // Both the empty MAC and :- normalize to empty, so the second report lands on the first row
    // and, being text-channel, renames it to b.
    w.report(q(":-"), q("10.0.0.2"), kNoText, kNoText, q("b"), 1);
    ASSERT_EQ(w.table->rowCount(), 1);
    EXPECT_EQ(w.text(0, 0), q("b"));
}

TEST(DeviceRows, RowShape)
{
    Window w;
    w.window->resize(1200, 800);
    // The rows are reported only once the table carries the dark style, so their shape is checked
    // under it.
    ASSERT_TRUE(waitFor([&] { return w.table->styleSheet() == g_tableStyleDark; }));
    w.report(q("AA:00:00:00:00:01"), q("10.0.0.2"), q("m"), q("g"), q("n"), 0);
    w.report(q("AA:00:00:00:00:02"), q("10.0.0.1"), q("m"), q("g"), q("n"), 0);
    QCoreApplication::processEvents();
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(w.table->rowHeight(row), 80);
        for (int column = 0; column < 5; ++column) {
            ASSERT_TRUE(w.table->item(row, column));
            EXPECT_EQ(w.table->item(row, column)->textAlignment(), int(Qt::AlignCenter));
            // The IP column's item still reports the plain item type, though it is an
            // IpAddressItem, as the next check shows.
            EXPECT_EQ(w.table->item(row, column)->type(), int(QTableWidgetItem::Type));
        }
        EXPECT_TRUE(dynamic_cast<IpAddressItem*>(w.table->item(row, 2)));
        EXPECT_FALSE(w.table->item(row, 5));
        EXPECT_FALSE(w.table->item(row, 6));
        const struct {
            int column;
            QString text;
            QSize size;
        } buttons[] = { { 5, q("Modify"), QSize(80, 40) }, { 6, q("Access Web"), QSize(120, 40) } };
        for (const auto& b : buttons) {
            QWidget* cell = w.table->cellWidget(row, b.column);
            ASSERT_TRUE(cell);
            // The cell paints nothing of its own; the button has the row-button look
            // (the pixels: device_table_look_test).
            EXPECT_FALSE(cell->autoFillBackground());
            EXPECT_FALSE(cell->testAttribute(Qt::WA_StyledBackground));
            QPushButton* button = w.button(row, b.column);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->text(), b.text);
            EXPECT_EQ(button->size(), b.size);
            EXPECT_EQ(button->font().pixelSize(), 18);
            const QPoint offset = button->geometry().center() - cell->rect().center();
            // The two centres may differ by at most two pixels in x and y together.
            EXPECT_LE(offset.manhattanLength(), 2) << "centred in its cell";
        }
    }
}

// Forty devices, 10.0.0.1 to 10.0.0.40: more rows than the window shows.
void reportFortyDevices(Window& w)
{
    for (int i = 1; i <= 40; ++i)
        w.report(QStringLiteral("AA:00:00:00:01:%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("10.0.0.%1").arg(i), kNoText, kNoText, q("d"), 0);
}

// Every row in view holds both buttons, and no row out of view holds any; once
// the table has laid out, each button stands in its own cell.
void expectButtonsInTheRowsInView(const Window& w, const char* after)
{
    const auto [first, last] = w.rowsInView();
    ASSERT_LE(first, last) << after;
    // With every row in view, the check that rows out of view hold no buttons would have nothing
    // to test.
    ASSERT_LT(last - first + 1, w.table->rowCount()) << after << ": every row is in view";
    for (int row = 0; row < w.table->rowCount(); ++row)
        for (int column : { 5, 6 })
            ASSERT_EQ(w.table->cellWidget(row, column) != nullptr, row >= first && row <= last)
                << after << ", row " << row << " column " << column;
    const auto placed = [&] {
        for (int row = first; row <= last; ++row)
            for (int column : { 5, 6 }) {
                const QWidget* cell = w.table->cellWidget(row, column);
                if (!cell->isVisible()
                    || !w.table->visualRect(w.table->model()->index(row, column)).contains(cell->geometry()))
                    return false;
            }
        return true;
    };
    // Placement follows layout, so it is awaited rather than checked at once.
    EXPECT_TRUE(waitFor(placed)) << after;
}

TEST(DeviceRows, ButtonsFollowTheRowsInView)
{
    Window w;
    reportFortyDevices(w);
    expectButtonsInTheRowsInView(w, "the reports");
    const int height = w.window->height();
    const auto resizedTo = [&](int newHeight) {
        return [&w, newHeight] {
            const int before = w.table->viewport()->height();
            w.window->resize(w.window->width(), newHeight);
            // Each resize is awaited until the viewport height has changed, so the next check sees
            // the new layout.
            ASSERT_TRUE(waitFor([&] { return w.table->viewport()->height() != before; }));
        };
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        { "a scroll to the middle", [&] { w.table->verticalScrollBar()->setValue(15); } },
        { "a taller window", resizedTo(height + 300) },
        { "a scroll to the end", [&] { w.table->scrollToBottom(); } },
        { "a shorter window", resizedTo(height) },
        { "a new row below the view",
            [&] { w.report(q("AA:00:00:00:02:01"), q("10.0.0.100"), kNoText, kNoText, q("d"), 0); } },
        { "a new row above the view",
            [&] { w.report(q("AA:00:00:00:02:02"), q("10.0.0.0"), kNoText, kNoText, q("d"), 0); } },
        { "a scroll to the top", [&] { w.table->scrollToTop(); } },
        { "a new row at the top",
            [&] { w.report(q("AA:00:00:00:02:03"), q("1.0.0.1"), kNoText, kNoText, q("d"), 0); } },
    };
    for (const auto& step : steps) {
        step.act();
        expectButtonsInTheRowsInView(w, step.what);
        // A failed ASSERT inside the helper leaves only the helper, so the loop has to stop here
        // on its own.
        if (testing::Test::HasFatalFailure())
            return;
    }
}

// As with a button in every row: a button that has the keyboard focus keeps
// it while its row is scrolled out of view, and a key still presses it.
TEST(DeviceRows, AFocusedButtonKeepsTheFocusOutOfView)
{
    Window w;
    reportFortyDevices(w);
    // The window is made active so that the button can hold the keyboard focus.
    QApplication::setActiveWindow(w.window.get());
    QPushButton* modify = w.button(0, 5);
    modify->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(modify->hasFocus());

    w.table->scrollToBottom();
    ASSERT_GT(w.rowsInView().first, 0);
    // Out of view, row 0 still holds its cell, the focused button's parent, unlike the rows out of
    // view in the test above.
    ASSERT_EQ(w.table->cellWidget(0, 5), modify->parentWidget());
    EXPECT_TRUE(modify->hasFocus());
    QTest::keyClick(modify, Qt::Key_Space);
    const auto dialogs = w.window->findChildren<modifyIPDialog*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.front()->findChild<QLineEdit*>(QStringLiteral("lineEdit_5"))->text(), w.text(0, 1));
    delete dialogs.front();

    // Back in view, the row has that one button still.
    w.table->scrollToTop();
    EXPECT_EQ(w.button(0, 5), modify);
}

TEST(DeviceRows, AccessWebOpensTheRowsCurrentAddress)
{
    UrlCatcher catcher;
    Window w;
    w.report(q("AA:00:00:00:00:01"), q("192.168.1.64"), kNoText, kNoText, q("a"), 0);
    w.report(q("AA:00:00:00:00:02"), q("192.168.1.7"), kNoText, kNoText, q("b"), 0);
    w.report(q("AA:00:00:00:00:03"), q("10.0.0.1"), kNoText, kNoText, q("c"), 0);
    // Each row's button reaches its own row, whatever the sort did.
    QStringList expected;
    for (int row = 0; row < w.table->rowCount(); ++row) {
        w.button(row, 6)->click();
        // Each expected URL is built from the row's IP text at the moment of its click.
        expected << QStringLiteral("http://") + w.text(row, 2);
        // Opening happens off the GUI thread, so each URL is awaited before the next click.
        ASSERT_TRUE(waitFor([&] { return catcher.urls().size() == expected.size(); })) << row;
    }
    EXPECT_EQ(catcher.urls(), expected);
    EXPECT_TRUE(expected.contains(q("http://192.168.1.64")));

    // A text-channel update changed the address: the button opens the new one.
    const int row = w.rowOfMac(q("AA:00:00:00:00:01"));
    w.report(q("AA:00:00:00:00:01"), q("192.168.1.65"), kNoText, kNoText, q("a"), 1);
    w.button(row, 6)->click();
    ASSERT_TRUE(waitFor([&] { return catcher.urls().size() == 4; }));
    EXPECT_EQ(catcher.urls().last(), q("http://192.168.1.65"));
    // None of the four opens ran on the GUI thread.
    EXPECT_EQ(catcher.openedOnGuiThread(), 0);
}

// Keeps the formatted messages; the Access Web statement is written on its
// worker thread while the test reads, so reads take the sink's own lock.
class LockedTextSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string text()
    {
        // The base sink calls sink_it_ with this same mutex held, so reading under it never meets
        // a half-written message.
        const std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        text_.append(formatted.data(), formatted.size());
    }
    void flush_() override { }

private:
    std::string text_;
};

// A logger that keeps the bare messages.
struct TestLogger {
    std::shared_ptr<LockedTextSink> sink = std::make_shared<LockedTextSink>();
    TestLogger()
    {
        g_logger = std::make_shared<spdlog::logger>("test", sink);
        // The pattern keeps the level name and the message, which is what the regexes below match.
        g_logger->set_pattern("%l %v");
    }
    ~TestLogger() { g_logger.reset(); }
    std::string text() const { return sink->text(); }
};

TEST(DeviceRows, LogStatements)
{
    UrlCatcher catcher;
    Window w;
    {
        // These are set under their mutex before any report, because the add statement reads them
        // when the row is made.
        const std::lock_guard<std::mutex> lock(g_localNetMutex);
        g_localNetmask = "255.255.0.0";
        g_localGateway = "10.0.0.254";
    }
    TestLogger logger;
    w.report(q("AA:00:00:00:00:01"), q("192.168.1.64"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    // The second report updates the row to .65. The Access Web click then opens the new address,
    // while its log line names the .64 the row was made with.
    w.report(q("AA:00:00:00:00:01"), q("192.168.1.65"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    w.button(0, 6)->click();
    // The open statement is written on a worker thread, so it is awaited before the text is read.
    ASSERT_TRUE(waitFor([&] { return logger.text().find("open ") != std::string::npos; }));
    const std::string log = logger.text();
    // The computer's own mask and gateway, not the report's.
    EXPECT_TRUE(std::regex_search(log,
        std::regex(R"(info \[mainwindow\.cpp:\d+\] addDevice - add )"
                   R"(macAA:00:00:00:00:01 ip192\.168\.1\.64 sub255\.255\.0\.0 )"
                   R"(gate10\.0\.0\.254 name cam type 1\n)")))
        << log;
    // The address the row was made with, and whether the browser call succeeded.
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(info \[device_rows\.cpp:\d+\] operator \(\) - open 192\.168\.1\.64 true\n)")))
        << log;
    EXPECT_EQ(catcher.urls(), QStringList { q("http://192.168.1.65") });
}

} // namespace
