// Device reports that have reached the window but still wait for a later pass
// of the event loop. Whatever reads or changes the table sees them applied,
// as if each had been applied on arrival: the conflict marking, a confirmed
// change, the row buttons, an edit in the table. Search logs them although
// their rows never show. And the button columns never hold an editor.

#include "console_writes.h"
#include "ui/mainwindow.h"

#include "dialogs/modifyipdialog.h"
#include "discovery/log.h"
#include "network/local_adapter.h"
#include "ui/devicereportqueue.h"
#include "url_catcher.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

using testsupport::waitFor;
using uitest::addEthernetAdapter;
using uitest::isRed;
using uitest::kNoText;
using uitest::processPlatform;
using uitest::q;
using uitest::UrlCatcher;
using uitest::Window;

namespace {

struct Report {
    const char *mac, *ip, *name;
    int type;
};

DeviceReportQueue* queueOf(const Window& w)
{
    return w.window->findChild<DeviceReportQueue*>();
}

// Delivers the reports with a pass budget of 0, so that a pass takes one
// report: a report for a device of its own goes first and opens the pass,
// and the given ones wait behind it.
void deliverSoThatTheyWait(Window& w, const std::vector<Report>& reports)
{
    queueOf(w)->setPassBudget(std::chrono::microseconds(0));
    emit w.window->sigAddDeivce(q("FF:00:00:00:00:01"), q("10.0.0.200"), kNoText, kNoText, q("opener"), 0);
    for (const Report& r : reports)
        emit w.window->sigAddDeivce(q(r.mac), q(r.ip), q("255.0.0.0"), q("10.0.0.1"), q(r.name), r.type);
    QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
    ASSERT_FALSE(queueOf(w)->isEmpty());
}

QList<modifyIPDialog*> dialogsOf(const Window& w)
{
    return w.window->findChildren<modifyIPDialog*>(QString(), Qt::FindDirectChildrenOnly);
}

QLineEdit* field(const modifyIPDialog* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(q(name));
}

// The conflict result is posted after three reports, as the scan thread
// posts it; the rows of all three are there when it is marked.
TEST(WaitingReports, TheConflictMarkingSeesThem)
{
    Window w(false);
    queueOf(w)->setPassBudget(std::chrono::microseconds(0));
    for (int i = 1; i <= 3; ++i)
        emit w.window->sigAddDeivce(QStringLiteral("AA:00:00:00:00:0%1").arg(i), QStringLiteral("10.0.0.%1").arg(i),
            kNoText, kNoText, kNoText, 0);
    QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
    ASSERT_LT(w.table->rowCount(), 3) << "reports wait";
    mainwindow* window = w.window.get();
    QTimer::singleShot(0, window, [window] { window->showConflicts({ { "bb:bb:bb:bb:bb:bb", "10.0.0.3" } }); });
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
    const std::string out = stdoutWrites.take();
    EXPECT_EQ(w.conflictCounter->text(), q("Conflicts:1")) << out;
    const int row = w.rowOfMac(q("AA:00:00:00:00:03"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(isRed(w.table->item(row, 2)));
}

// An older text-channel report for the device must not overwrite the change
// confirmed after it.
TEST(WaitingReports, AConfirmedChangeStays)
{
    addEthernetAdapter(processPlatform(), "10.0.0.50", 8);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.5"), q("255.0.0.0"), q("10.0.0.1"), q("device"), 1);
    QTest::mouseClick(w.button(0, 5), Qt::LeftButton);
    ASSERT_EQ(dialogsOf(w).size(), 1);
    modifyIPDialog* dialog = dialogsOf(w).front();

    deliverSoThatTheyWait(w, { { "AA:BB:CC:DD:EE:01", "10.0.0.6", "device", 1 } });
    field(dialog, "lineEdit")->setText(q("settled"));
    field(dialog, "lineEdit_2")->setText(q("10.0.0.7"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(q("pushButton_4")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return queueOf(w)->isEmpty(); }));
    const int row = w.rowOfMac(q("AA:BB:CC:DD:EE:01"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.text(row, 2), q("10.0.0.7"));
    EXPECT_EQ(w.text(row, 0), q("settled"));
}

// A row's buttons act on the row as the reports before the click left it.
TEST(WaitingReports, TheRowButtonsReadTheUpdatedRow)
{
    const struct {
        const char* what;
        int column;
        // What the click made of the row: the IP and name it showed, or the URL it opened.
        std::function<QStringList(const Window&, const UrlCatcher&)> seen;
        QStringList expected;
    } cases[] = {
        { "Modify", 5,
            [](const Window& w, const UrlCatcher&) {
                const QList<modifyIPDialog*> dialogs = dialogsOf(w);
                if (dialogs.size() != 1)
                    return QStringList { q("dialogs: ") + QString::number(dialogs.size()) };
                return QStringList { field(dialogs.front(), "lineEdit_2")->text(),
                    field(dialogs.front(), "lineEdit")->text() };
            },
            { q("10.0.0.66"), q("new") } },
        { "Access Web", 6,
            [](const Window&, const UrlCatcher& catcher) {
                waitFor([&] { return !catcher.urls().isEmpty(); });
                return catcher.urls();
            },
            { q("http://10.0.0.66") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UrlCatcher catcher;
        Window w;
        w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.5"), q("255.0.0.0"), q("10.0.0.1"), q("old"), 1);
        w.report(q("AA:BB:CC:DD:EE:02"), q("10.0.0.9"), q("255.0.0.0"), q("10.0.0.1"), q("other"), 1);
        QPushButton* button = w.button(w.rowOfMac(q("AA:BB:CC:DD:EE:01")), c.column);
        ASSERT_TRUE(button);
        // The update moves the row below the other one, and a new row comes above both.
        deliverSoThatTheyWait(
            w, { { "AA:BB:CC:DD:EE:01", "10.0.0.66", "new", 1 }, { "AA:BB:CC:DD:EE:03", "10.0.0.2", "third", 0 } });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(c.seen(w, catcher), c.expected);
    }
}

// An editor opens on the row as the reports before it left it; what the user
// types there stays.
TEST(WaitingReports, AnEditStartsFromTheUpdatedRowAndStays)
{
    Window w;
    QApplication::setActiveWindow(w.window.get());
    w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.5"), kNoText, kNoText, q("old"), 1);
    w.table->setCurrentCell(0, 0);
    deliverSoThatTheyWait(w, { { "AA:BB:CC:DD:EE:01", "10.0.0.6", "new", 1 } });
    QTest::keyClick(w.table, Qt::Key_F2);
    const QPointer<QLineEdit> editor = w.table->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), q("new"));
    editor->setText(q("mine"));
    QTest::keyClick(editor, Qt::Key_Return); // commits in a later pass
    ASSERT_TRUE(waitFor([&] { return editor.isNull() && queueOf(w)->isEmpty(); }));
    EXPECT_EQ(w.text(w.rowOfMac(q("AA:BB:CC:DD:EE:01")), 0), q("mine"));
}

// A double-click on a name cell while reports wait: the editor opens in view
// on the device aimed at, or, when the reports moved that device's row, not
// at all; the table does not jump.
TEST(WaitingReports, AnEditorOpensOnlyWhereItIsSeen)
{
    const struct {
        const char* what;
        int lowerDevices; // waiting new devices whose addresses sort above the aimed one
        bool editor;
    } cases[] = {
        { "the row stays", 0, true },
        { "the row moves out of view", 40, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        QApplication::setActiveWindow(w.window.get());
        w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.100"), kNoText, kNoText, q("aimed"), 1);
        for (int i = 1; i <= 30; ++i)
            w.report(QStringLiteral("AA:00:00:00:01:%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("10.0.2.%1").arg(i), kNoText, kNoText, q("d"), 0);
        std::vector<std::string> macs, ips;
        for (int i = 1; i <= c.lowerDevices; ++i) {
            macs.push_back(QStringLiteral("AA:00:00:00:02:%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
            ips.push_back(QStringLiteral("10.0.0.%1").arg(i).toStdString());
        }
        std::vector<Report> waiting { { "AA:00:00:00:01:05", "10.0.2.5", "updated", 1 } };
        for (std::size_t i = 0; i < macs.size(); ++i)
            waiting.push_back({ macs[i].c_str(), ips[i].c_str(), "new", 0 });
        ASSERT_EQ(w.text(0, 0), q("aimed"));
        const QRect cell = w.table->visualRect(w.table->model()->index(0, 0));
        deliverSoThatTheyWait(w, waiting);
        QTest::mouseClick(w.table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w.table->viewport(), Qt::LeftButton, {}, cell.center());
        const QLineEdit* editor = w.table->findChild<QLineEdit*>();
        EXPECT_EQ(editor != nullptr, c.editor);
        if (editor) {
            EXPECT_EQ(editor->text(), q("aimed"));
            EXPECT_TRUE(w.table->viewport()->rect().contains(editor->geometry()));
        }
        EXPECT_EQ(w.rowsInView().first, 0);
    }
}

// Keeps the logger's messages; the search thread logs on its own thread.
struct RingLogger {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
    RingLogger()
    {
        g_logger = std::make_shared<spdlog::logger>("test", sink);
        g_logger->set_pattern("%v");
    }
    ~RingLogger() { g_logger.reset(); }
    std::vector<std::string> addLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : sink->last_formatted())
            if (line.find("] addDevice - add mac") != std::string::npos)
                lines.push_back(line.substr(line.find("add mac")));
        return lines;
    }
};

// The reports still waiting at the click are logged as every report is, and
// their rows never show.
TEST(WaitingReports, SearchLogsThemAndEmptiesTheTable)
{
    auto& os = processPlatform();
    addEthernetAdapter(os);
    Window w;
    {
        const std::lock_guard<std::mutex> lock(g_localNetMutex);
        g_localNetmask = "255.255.255.0";
        g_localGateway = "10.9.0.1";
    }
    RingLogger logger;
    deliverSoThatTheyWait(w,
        { { "AA:00:00:00:00:01", "10.9.0.1", "a", 0 }, { "AA:00:00:00:00:02", "10.9.0.2", "b", 1 },
            { "AA:00:00:00:00:01", "10.9.0.3", "a", 0 } });
    w.search->click();
    EXPECT_EQ(w.table->rowCount(), 0);
    EXPECT_EQ(w.deviceCounter->text(), q("Device:0"));
    const std::vector<std::string> expected {
        "add macFF:00:00:00:00:01 ip10.0.0.200 sub255.255.255.0 gate10.9.0.1 name opener type 0\n",
        "add macAA:00:00:00:00:01 ip10.9.0.1 sub255.255.255.0 gate10.9.0.1 name a type 0\n",
        "add macAA:00:00:00:00:02 ip10.9.0.2 sub255.255.255.0 gate10.9.0.1 name b type 1\n",
        "add macAA:00:00:00:00:01 ip10.9.0.3 sub255.255.255.0 gate10.9.0.1 name a type 0\n",
    };
    EXPECT_EQ(logger.addLines(), expected);
    // Nothing waits to show later.
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(w.table->rowCount(), 0);
    // The scan ends when every host of the /24 has been pinged and the thread has handed over.
    ASSERT_TRUE(waitFor([&] { return os.pings() >= 254; }));
    waitFor([] { return false; }, std::chrono::milliseconds(300));
}

TEST(WaitingReports, ClosingTheWindowLogsThem)
{
    Window w(false);
    RingLogger logger;
    deliverSoThatTheyWait(w, { { "AA:00:00:00:00:01", "10.9.0.1", "a", 1 } });
    w.window.reset();
    ASSERT_EQ(logger.addLines().size(), 2u);
    EXPECT_EQ(logger.addLines().back().substr(0, 31), "add macAA:00:00:00:00:01 ip10.9");
}

// F2 or a typed key on a button cell whose row is out of view, after a click
// on the band above the button made that cell current: no editor opens, and
// back in view the row has both its buttons.
TEST(ButtonColumns, NeverHoldAnEditor)
{
    const struct {
        const char* what;
        int column;
        std::function<void(QWidget*)> key;
    } cases[] = {
        { "F2 in Modify", 5, [](QWidget* table) { QTest::keyClick(table, Qt::Key_F2); } },
        { "F2 in Access Web", 6, [](QWidget* table) { QTest::keyClick(table, Qt::Key_F2); } },
        { "a letter in Modify", 5, [](QWidget* table) { QTest::keyClick(table, 'x'); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        QApplication::setActiveWindow(w.window.get());
        for (int i = 1; i <= 40; ++i)
            w.report(QStringLiteral("AA:00:00:00:01:%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("10.0.0.%1").arg(i), kNoText, kNoText, q("d"), 0);
        QWidget* cell = w.table->cellWidget(0, c.column);
        ASSERT_TRUE(cell);
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, 5));
        ASSERT_EQ(w.table->currentIndex(), w.table->model()->index(0, c.column));
        w.table->scrollToBottom();
        ASSERT_GT(w.rowsInView().first, 0);
        ASSERT_FALSE(w.table->cellWidget(0, c.column));
        c.key(w.table);
        EXPECT_FALSE(w.table->findChild<QLineEdit*>());
        w.table->scrollToTop();
        EXPECT_TRUE(w.button(0, 5));
        EXPECT_TRUE(w.button(0, 6));
    }
}

} // namespace
