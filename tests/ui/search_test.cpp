/*
 * Drives the main window's Search button against the process-wide fake platform and checks what a
 * click does. A click empties the table and resets the device counter. It sends one datagram to
 * each of two ports and starts pinging after a delay of at least 200 ms. A click while a scan runs
 * is ignored. Reports still waiting in the queue at the click are dropped, and closing the window
 * mid-scan must leave the scan nothing to touch. The conflict result is checked end to end and,
 * through direct showConflicts calls, case by case. Tests that start a scan wait for its end, so
 * the next test's ping and datagram counts do not overlap with it.
 */
#include "console_writes.h"
#include "ui/mainwindow.h"

#include "test_text.h"
#include "ui/devicereportqueue.h"
#include "window_fixture.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using testsupport::completeLines;
using testsupport::waitFor;
using uitest::addEthernetAdapter;
using uitest::isRed;
using uitest::kNoText;
using uitest::processPlatform;
using uitest::q;
using uitest::receiveThreadsWaiting;
using uitest::sentTo;
using uitest::Window;

namespace {

// The scan ends when every host of the fake /24 has been pinged and the
// thread had time for its hand-over.
void waitForScanEnd()
{
    // A /24 has 256 addresses, less the network and broadcast ones, which leaves 254 hosts to
    // ping.
    ASSERT_TRUE(waitFor([] { return processPlatform().pings() >= 254; }));
    // The predicate is never true, so this only waits out the 300 ms.
    waitFor([] { return false; }, std::chrono::milliseconds(300));
}

// Clicks Search until a click is taken: one is ignored while the last scan
// has not yet lowered its flag. A taken click sets the device counter at once.
bool clickSearchUntilTaken(Window& w)
{
    // The counter is reset to a sentinel on every try, so "Device:0" can only come from the click
    // just made and not from an earlier one.
    return waitFor([&] {
        w.deviceCounter->setText(q("Device:?"));
        w.search->click();
        return w.deviceCounter->text() == q("Device:0");
    });
}

TEST(Search, ClickEmptiesTheTableAndStartsTheThreeThreads)
{
    addEthernetAdapter(processPlatform());
    Window w;
    w.report(q("AA:00:00:00:00:01"), q("10.9.0.20"), kNoText, kNoText, q("a"), 0);
    w.report(q("AA:00:00:00:00:02"), q("10.9.0.21"), kNoText, kNoText, q("b"), 0);
    w.conflictCounter->setText(q("Conflicts:3"));

    w.search->click();
    EXPECT_EQ(w.table->rowCount(), 0);
    EXPECT_EQ(w.deviceCounter->text(), q("Device:0"));
    EXPECT_EQ(w.conflictCounter->text(), q("Conflicts:3")) << "kept until the result arrives";
    // Exactly one datagram goes to each port; a second one would mean a second search.
    EXPECT_TRUE(waitFor([] { return sentTo(21088) == 1 && sentTo(52380) == 1; }));
    EXPECT_TRUE(waitFor([] { return processPlatform().pings() > 0; }));

    // With the table empty when the result arrives, the count is 0.
    EXPECT_TRUE(waitFor([&] { return w.conflictCounter->text() == q("Conflicts:0"); }));

    // After the search the keys start again at 0.
    w.report(q("AA:00:00:00:00:03"), q("10.9.0.3"), kNoText, kNoText, q("c"), 0);
    w.report(q("AA:00:00:00:00:04"), q("10.9.0.2"), kNoText, kNoText, q("d"), 0);
    w.report(q("AA:00:00:00:00:05"), q("10.9.0.1"), kNoText, kNoText, q("e"), 0);
    EXPECT_EQ(w.keys(), (QList<int> { 2, 1, 0 }));
}

TEST(Search, TwoQuickClicksStartOneSearch)
{
    addEthernetAdapter(processPlatform());
    Window w;
    // A sentinel value that the scan result overwrites, which marks the end of the scan.
    w.conflictCounter->setText(q("Conflicts:?"));
    w.search->click();
    w.report(q("AA:00:00:00:00:01"), q("10.9.0.20"), kNoText, kNoText, q("a"), 0);
    w.search->click(); // while the scan runs: nothing happens
    // One row is left, so the second click did not empty the table as a taken click would.
    EXPECT_EQ(w.table->rowCount(), 1);
    EXPECT_EQ(w.deviceCounter->text(), q("Device:1"));
    ASSERT_TRUE(waitFor([] { return sentTo(21088) >= 1 && sentTo(52380) >= 1; }));
    // A second search would have sent by now.
    waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(sentTo(21088), 1);
    EXPECT_EQ(sentTo(52380), 1);

    // Once the scan has ended, Search works again.
    ASSERT_TRUE(waitFor([&] { return w.conflictCounter->text() != q("Conflicts:?"); }));
    w.report(q("AA:00:00:00:00:02"), q("10.9.0.21"), kNoText, kNoText, q("b"), 0);
    // The first click after the result may still be ignored while the scan lowers its flag, hence
    // the retry loop.
    ASSERT_TRUE(clickSearchUntilTaken(w));
    EXPECT_EQ(w.table->rowCount(), 0);
    EXPECT_TRUE(waitFor([] { return sentTo(21088) == 2 && sentTo(52380) == 2; }));
}

TEST(Search, ScanResultMarksTheRowsInConflict)
{
    auto& os = processPlatform();
    addEthernetAdapter(os); // 10.9.0.5, MAC 02:00:00:00:00:05
    os.hostAnswers = [](platform::Ipv4 host) { return host == fake::ip("10.9.0.7"); };
    os.arpRows.push_back(fake::arpRow("10.9.0.7", { 0x02, 0x11, 0x11, 0x11, 0x11, 0x11 }));
    Window w;
    // Both receive channels must be listening before the click, so that the replies of the scan
    // are caught.
    ASSERT_TRUE(waitFor(receiveThreadsWaiting));
    w.search->click();
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    // Replies arriving after the click and before the result.
    w.report(q("AA:00:00:00:00:07"), q("10.9.0.7"), kNoText, kNoText, q("other"), 0);
    // Same MAC as the ARP entry, written with dashes, so it is expected not to count as a
    // conflict.
    w.report(q("02-11-11-11-11-11"), q("10.9.0.7"), kNoText, kNoText, q("itself"), 0);
    w.report(q("AA:00:00:00:00:05"), q("10.9.0.5"), kNoText, kNoText, q("ours"), 0);
    w.report(q("AA:00:00:00:00:08"), q("10.9.0.8"), kNoText, kNoText, q("free"), 0);
    const bool arrived = waitFor([&] { return w.conflictCounter->text() != q("Conflicts:0"); });
    // Output is taken before the assertion, so a failure can print what was logged.
    const std::string out = stdoutWrites.take();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(w.conflictCounter->text(), q("Conflicts:2")) << out;
    EXPECT_TRUE(isRed(w.table->item(w.rowOfMac(q("AA:00:00:00:00:07")), 2)));
    EXPECT_FALSE(isRed(w.table->item(w.rowOfMac(q("02-11-11-11-11-11")), 2))) << "the ARP entry is this device";
    EXPECT_TRUE(isRed(w.table->item(w.rowOfMac(q("AA:00:00:00:00:05")), 2))) << "uses the computer's address";
    EXPECT_FALSE(isRed(w.table->item(w.rowOfMac(q("AA:00:00:00:00:08")), 2)));
    // The line joins the IP, the ARP MAC as given, and the row's MAC lower-cased with its
    // separators removed: AA:00:00:00:00:07 becomes aa0000000007.
    EXPECT_NE(out.find("Ip:10.9.0.7conflict 02:11:11:11:11:11 aa0000000007\n"), std::string::npos) << out;
}

// When the first ping of a scan began; static, since ping threads may still run as the test ends.
std::atomic<bool> g_pinged { false };
// The clock count is kept as a raw rep, because it is stored from a ping thread and read on the
// test thread.
std::atomic<std::chrono::steady_clock::rep> g_firstPing { 0 };

TEST(Search, ScanWaits200msAfterTheClickBeforeItsFirstPing)
{
    auto& os = processPlatform();
    addEthernetAdapter(os);
    os.hostAnswers = [](platform::Ipv4) {
        bool expected = false;
        // Only the first caller wins the exchange, so concurrent ping threads record one time at
        // most.
        if (g_pinged.compare_exchange_strong(expected, true))
            g_firstPing = std::chrono::steady_clock::now().time_since_epoch().count();
        return false;
    };
    Window w;
    const auto clicked = std::chrono::steady_clock::now();
    w.search->click();
    ASSERT_TRUE(waitFor([] { return g_pinged.load(); }));
    // Rebuilds a steady_clock time point from the stored count.
    const std::chrono::steady_clock::time_point first { std::chrono::steady_clock::duration(g_firstPing.load()) };
    EXPECT_GE(first - clicked, std::chrono::milliseconds(200));
    waitForScanEnd();
}

// Reports that are still waiting for a pass of the event loop when Search is
// clicked came before the click: they belong to the emptied table.
TEST(Search, ReportsWaitingAtTheClickNeverShow)
{
    addEthernetAdapter(processPlatform());
    Window w;
    // A budget of 0 makes each pass of the event loop apply one report, as the assertion below
    // checks.
    w.window->findChild<DeviceReportQueue*>()->setPassBudget(std::chrono::microseconds(0));
    for (int i = 1; i <= 5; ++i)
        emit w.window->sigAddDeivce(QStringLiteral("AA:00:00:00:00:0%1").arg(i), QStringLiteral("10.9.0.%1").arg(i),
            kNoText, kNoText, q("before"), 0);
    // Delivers the queued signal calls, which puts the five reports into the queue; only one is
    // applied.
    QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
    ASSERT_EQ(w.table->rowCount(), 1) << "one report a pass";
    w.search->click();
    w.report(q("AA:00:00:00:00:09"), q("10.9.0.9"), kNoText, kNoText, q("after"), 0);
    ASSERT_TRUE(waitFor([&] { return w.window->findChild<DeviceReportQueue*>()->isEmpty(); }));
    // Only the report made after the click shows; the four that were waiting at the click are
    // dropped.
    EXPECT_EQ(w.column(0), QStringList { q("after") });
    EXPECT_EQ(w.deviceCounter->text(), q("Device:1"));
    waitForScanEnd();
}

TEST(Search, ClosingTheWindowDuringAScanTouchesNothing)
{
    auto& os = processPlatform();
    addEthernetAdapter(os);
    // Slower pings keep the scan running after the window is gone.
    os.pingDelayMs = 2;
    {
        Window w;
        w.search->click();
        ASSERT_TRUE(waitFor([&] { return os.pings() > 0; }));
    }
    EXPECT_TRUE(g_mainWindow.isNull());
    // The scan ends normally and finds no window; anything it touched would
    // be freed memory (the sanitizer build catches that).
    waitForScanEnd();
    // Delivers whatever the scan posted after the window closed.
    QCoreApplication::processEvents();
}

// One showConflicts scenario: the rows reported (MAC, IP), the map passed in, the expected red
// flag for each row, the counter value and the printed lines.
struct ConflictCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> rows; // MAC, IP
    ConflictMap conflicts;
    std::vector<bool> red;
    int count;
    std::vector<std::string> lines;
};

std::vector<ConflictCase> conflictCases()
{
    // A row conflicts only when the map has another MAC at its IP once case and separators are
    // ignored. An entry naming the row's own MAC does not count on its own, and each marked row
    // adds one to the counter.
    return {
        { "case and separators are ignored", { { "AA-BB-CC-DD-EE-01", "192.168.1.20" } },
            { { "AA:BB:CC:DD:EE:01", "192.168.1.20" } }, { false }, 0, {} },
        { "another MAC on the same IP", { { "aa-bb-cc-dd-ee-02", "192.168.1.20" } },
            { { "AA:BB:CC:DD:EE:01", "192.168.1.20" } }, { true }, 1,
            { "Ip:192.168.1.20conflict AA:BB:CC:DD:EE:01 aabbccddee02" } },
        { "three conflicting entries count once and name the first key", { { "aa:bb:cc:dd:ee:02", "10.0.0.1" } },
            { { "bb:bb:bb:bb:bb:bb", "10.0.0.1" }, { "AA:BB:CC:DD:EE:09", "10.0.0.1" },
                { "11:22:33:44:55:66", "10.0.0.1" }, { "aa:bb:cc:dd:ee:02", "10.0.0.1" } },
            { true }, 1, { "Ip:10.0.0.1conflict 11:22:33:44:55:66 aabbccddee02" } },
        { "two rows with the same IP: only the other MAC is marked",
            { { "AA:00:00:00:00:01", "10.0.0.5" }, { "AA:00:00:00:00:02", "10.0.0.5" } },
            { { "aa:00:00:00:00:01", "10.0.0.5" } }, { false, true }, 1,
            { "Ip:10.0.0.5conflict aa:00:00:00:00:01 aa0000000002" } },
        { "every marked row counts",
            { { "AA:00:00:00:00:01", "10.0.0.1" }, { "AA:00:00:00:00:02", "10.0.0.2" },
                { "AA:00:00:00:00:03", "10.0.0.3" } },
            { { "bb:bb:bb:bb:bb:bb", "10.0.0.1" }, { "cc:cc:cc:cc:cc:cc", "10.0.0.3" } }, { true, false, true }, 2,
            { "Ip:10.0.0.1conflict bb:bb:bb:bb:bb:bb aa0000000001",
                "Ip:10.0.0.3conflict cc:cc:cc:cc:cc:cc aa0000000003" } },
        { "an empty table", {}, { { "bb:bb:bb:bb:bb:bb", "10.0.0.1" } }, {}, 0, {} },
    };
}

TEST(Search, ShowConflictsCases)
{
    Window w(false);
    ASSERT_TRUE(waitFor(receiveThreadsWaiting));
    for (const ConflictCase& c : conflictCases()) {
        // The table is emptied before each case; showConflicts sets the counter itself.
        w.table->setRowCount(0);
        for (const auto& [mac, ip] : c.rows)
            w.report(q(mac), q(ip), kNoText, kNoText, kNoText, 0);
        testsupport::ConsoleWrites stdoutWrites(std::cout);
        w.window->showConflicts(c.conflicts);
        const std::string out = stdoutWrites.take();
        EXPECT_EQ(completeLines(out), c.lines) << c.what;
        EXPECT_EQ(w.conflictCounter->text(), QStringLiteral("Conflicts:%1").arg(c.count)) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(isRed(w.table->item(w.rowOfMac(q(c.rows[i].first)), 2)), c.red[i]) << c.what << " row " << i;
    }
}

TEST(Search, ShowConflictsNeverClearsAnEarlierMark)
{
    Window w(false);
    w.report(q("AA:00:00:00:00:01"), q("10.0.0.1"), kNoText, kNoText, kNoText, 0);
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    w.window->showConflicts({ { "bb:bb:bb:bb:bb:bb", "10.0.0.1" } });
    // The second map conflicts with nothing, so the counter drops to 0 while the earlier red mark
    // stays.
    w.window->showConflicts({ { "bb:bb:bb:bb:bb:bb", "10.0.0.9" } });
    EXPECT_TRUE(isRed(w.table->item(0, 2)));
    EXPECT_EQ(w.conflictCounter->text(), q("Conflicts:0"));
}

} // namespace
