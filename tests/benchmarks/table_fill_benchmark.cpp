// GUI-thread time to take N device reports into the device table, for
// distinct devices arriving in random IP order, and how the cost per report
// grows with the table. The reports come in ten batches, each followed by one
// pass of the event loop (which lays the table out). Prints figures; asserts
// nothing timed. Last, the time of a Search click while the largest N
// reports still wait.
//
//   table_fill_benchmark [--quick | N...]   (--quick: N = 100 and 1000 only)

#include "ui/devicereportqueue.h"
#include "ui/mainwindow.h"

#include "scratch_dir.h"
#include "shuffled_devices.h"
#include "window_fixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Report = bench::Device;

void run(int count)
{
    uitest::Window w;
    // Let the one-time styling happen first, as it does before any search.
    testsupport::waitFor([] { return false; }, std::chrono::milliseconds(150));

    const std::vector<Report> reports = bench::shuffledDevices(count, 7);
    const int tenth = std::max(1, count / 10);
    std::vector<double> sliceMs;
    QElapsedTimer total;
    total.start();
    for (int start = 0; start < count; start += tenth) {
        QElapsedTimer slice;
        slice.start();
        const int end = std::min(count, start + tenth);
        for (int i = start; i < end; ++i) {
            const Report& r = reports[static_cast<std::size_t>(i)];
            emit w.window->sigAddDeivce(
                r.mac, r.ip, QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"), QStringLiteral("dev"), i % 2);
        }
        QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
        uitest::applyWaitingReports(w.window.get());
        // The event loop's pass after the reports: layout of the table and its row buttons.
        QCoreApplication::processEvents();
        sliceMs.push_back(slice.nsecsElapsed() / 1e6);
    }
    const double totalMs = total.nsecsElapsed() / 1e6;
    // A repeated report of every device: the lookup alone.
    QElapsedTimer again;
    again.start();
    for (const Report& r : reports)
        emit w.window->sigAddDeivce(r.mac, r.ip, QString(), QString(), QString(), 0);
    QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
    uitest::applyWaitingReports(w.window.get());
    const double knownMs = again.nsecsElapsed() / 1e6;

    // Reports that trickle in: one pass of the event loop after every report.
    double trickleMs = -1;
    if (count <= 1000) {
        w.table->setRowCount(0);
        QCoreApplication::processEvents();
        QElapsedTimer trickle;
        trickle.start();
        for (const Report& r : reports) {
            emit w.window->sigAddDeivce(r.mac, r.ip, QString(), QString(), QString(), 1);
            QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
            uitest::applyWaitingReports(w.window.get());
            QCoreApplication::processEvents();
        }
        trickleMs = trickle.nsecsElapsed() / 1e6;
    }

    const bool ok = w.table->rowCount() == count && w.deviceCounter->text() == QStringLiteral("Device:%1").arg(count);
    std::printf("N=%5d  total %9.1f ms  per report %8.3f ms  first tenth %8.3f ms/report  last tenth %8.3f "
                "ms/report  known-MAC repeat %8.3f ms/report  %s\n",
        count, totalMs, totalMs / count, sliceMs.front() / tenth, sliceMs.back() / tenth, knownMs / count,
        ok ? "rows ok" : "ROWS WRONG");
    if (trickleMs >= 0)
        std::printf("N=%5d  one event-loop pass per report: total %9.1f ms  per report %8.3f ms\n", count, trickleMs,
            trickleMs / count);
    std::fflush(stdout);
    if (!ok)
        std::exit(1);
}

// Search clicked while N reports still wait for a pass of the event loop:
// the GUI-thread time of the click, which empties the table.
void searchWithWaitingReports(int count)
{
    uitest::Window w;
    testsupport::waitFor([] { return false; }, std::chrono::milliseconds(150));
    w.window->findChild<DeviceReportQueue*>()->setPassBudget(std::chrono::microseconds(0));
    const std::vector<Report> reports = bench::shuffledDevices(count, 5);
    for (int i = 0; i < count; ++i) {
        const Report& r = reports[static_cast<std::size_t>(i)];
        emit w.window->sigAddDeivce(
            r.mac, r.ip, QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"), QStringLiteral("dev"), i % 2);
    }
    QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
    const int applied = w.table->rowCount();
    QElapsedTimer click;
    click.start();
    w.search->click();
    const double clickMs = click.nsecsElapsed() / 1e6;
    const bool ok = w.table->rowCount() == 0 && w.deviceCounter->text() == QStringLiteral("Device:0");
    std::printf("N=%5d  Search with %d reports waiting: click %8.3f ms  %s\n", count, count - applied, clickMs,
        ok ? "table empty" : "TABLE NOT EMPTY");
    std::fflush(stdout);
    if (!ok)
        std::exit(1);
    // The conflict scan that the click started finds no adapter and ends at once.
    testsupport::waitFor([] { return false; }, std::chrono::milliseconds(300));
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::usePrivateRuntimeDir(CORVANEL_TEST_RUNTIME_ROOT);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<int> counts { 100, 1000, 5000 };
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0)
        counts = { 100, 1000 };
    else if (argc > 1)
        counts.assign(1, std::atoi(argv[1]));
    QApplication app(argc, argv);
    uitest::processPlatform();
    for (int count : counts)
        run(count);
    searchWithWaitingReports(counts.back());
    return 0;
}
