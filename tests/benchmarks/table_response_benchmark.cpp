// How the program's window responds while device reports pour in: the real
// top-level window with its real event loop, on the fake platform (nothing is
// sent). Reports are emitted from another thread under g_mainWindowMutex, as
// the receive threads do. Prints figures; asserts nothing timed.
//
// A probe thread posts an event to the GUI thread every 2 ms; how long each
// waits is how long the GUI thread served no events (input included). Once a
// frame (16 ms) a probe also asks for a repaint of a one-pixel widget of the
// window; how long that takes is how long the window could not paint.
//
//   (a) paced: N reports, one every millisecond, each in an event-loop pass of
//       its own: the longest waits, and the time from the last report until
//       the window has painted the complete table;
//   (b) burst: N reports emitted at once: the GUI thread's CPU time until the
//       complete table is painted, and the longest waits;
//   (c) the heap and resident memory per row, after the burst.
//
// Then the traffic of a real Search of devices that speak both protocols:
// each device answers on the search channel (a new row) and on the text
// channel (an update of that row), the text reply one device behind, in
// bursts every 10 ms:
//
//   (d) paced: N devices within N ms, and 50 000 within 25 s: the longest
//       waits, and the time from the last datagram until the final table
//       (every report applied) is painted;
//   (e) backlog: 20 000 reports (new devices and updates of known ones, in
//       turn) waiting behind a table of 50 000 rows: how long the conflict
//       result takes, which applies them all first;
//   (f) stream (--stream only, two minutes): 2 000 new devices a second for
//       120 s: the rows applied every 10 s, how long after the last datagram
//       the last row is in, and the memory per row at 240 000 rows.
//
//   table_response_benchmark [--quick | --stream | --backlog]
//   (--quick: paced 200, burst 1000, both channels 200; --backlog: (e) alone)

#include "app/brenvolt.h"
#include "app/program_setup.h"
#include "ui/devicereportqueue.h"
#include "ui/mainwindow.h"

#include "scratch_dir.h"
#include "shuffled_devices.h"
#include "window_fixture.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

double residentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

using Report = bench::Device;

void emitReport(const Report& r, int i)
{
    const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
    if (!g_mainWindow.isNull())
        emit g_mainWindow->sigAddDeivce(
            r.mac, r.ip, QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"), QStringLiteral("dev"), i % 2);
}

// A datagram of both-channel traffic: device `device`'s reply on `channel`.
struct Datagram {
    int device;
    int channel;
};

// Each device's search reply, and its text reply after the next device's search reply.
std::vector<Datagram> bothChannels(int devices)
{
    std::vector<Datagram> datagrams;
    datagrams.reserve(std::size_t(2 * devices));
    for (int i = 0; i < devices; ++i) {
        datagrams.push_back({ i, 0 });
        if (i > 0)
            datagrams.push_back({ i - 1, 1 });
    }
    if (devices > 0)
        datagrams.push_back({ devices - 1, 1 });
    return datagrams;
}

void emitDatagram(const std::vector<Report>& devices, const Datagram& d)
{
    const Report& r = devices[std::size_t(d.device)];
    const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
    if (!g_mainWindow.isNull())
        emit g_mainWindow->sigAddDeivce(r.mac, r.ip, QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
            d.channel == 0 ? QStringLiteral("dev") : QStringLiteral("dev (text)"), d.channel);
}

// Runs on the GUI thread after every report emitted before it: the window has them all.
// `then` runs there too.
void markAllArrived(
    std::atomic<bool>& arrived, std::function<void()> then = [] {})
{
    const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
    if (!g_mainWindow.isNull())
        QMetaObject::invokeMethod(
            g_mainWindow.data(),
            [&arrived, then] {
                arrived = true;
                then();
            },
            Qt::QueuedConnection);
}

// The probes' receiver on the GUI thread and the pixel it repaints.
class Probe : public QWidget {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 17);
    struct Stamp : QEvent {
        explicit Stamp(Clock::time_point at) : QEvent(kType), at(at) { }
        Clock::time_point at;
    };

    explicit Probe(QWidget* parent) : QWidget(parent) { setGeometry(0, 0, 1, 1); }

    double longestEventWaitMs = 0;
    double longestPaintWaitMs = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kType)
            return QWidget::event(e);
        const auto at = static_cast<Stamp*>(e)->at;
        longestEventWaitMs = std::max(longestEventWaitMs, msSince(at));
        // A repaint a frame, as a hover or a blinking cursor would ask.
        if (!paintAsked_ && msSince(askedAt_, at) >= 16) {
            paintAsked_ = true;
            askedAt_ = at;
            update();
        }
        return true;
    }
    void paintEvent(QPaintEvent*) override
    {
        if (paintAsked_)
            longestPaintWaitMs = std::max(longestPaintWaitMs, msSince(askedAt_));
        paintAsked_ = false;
        QPainter(this).fillRect(rect(), QColor(35, 35, 35));
    }

private:
    bool paintAsked_ = false;
    Clock::time_point askedAt_;
};

// Notes the first paint of the counter and of the table once all rows are in.
class CompletePaint : public QObject {
public:
    CompletePaint(
        QTableWidget* table, QPushButton* counter, int rows, QEventLoop& loop,
        std::function<bool()> final = [] { return true; })
        : table_(table), counter_(counter), rows_(rows), loop_(loop), final_(std::move(final))
    {
        counter->installEventFilter(this);
        table->viewport()->installEventFilter(this);
    }
    bool done() const { return counterAt_ && tableAt_; }
    Clock::time_point at() const { return std::max(*counterAt_, *tableAt_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && table_->rowCount() == rows_ && final_()) {
            auto& at = watched == counter_ ? counterAt_ : tableAt_;
            if (!at && (watched != counter_ || counter_->text() == QStringLiteral("Device:%1").arg(rows_)))
                at = Clock::now();
            if (done())
                loop_.quit();
        }
        return false;
    }

private:
    QTableWidget* table_;
    QPushButton* counter_;
    int rows_;
    QEventLoop& loop_;
    std::function<bool()> final_;
    std::optional<Clock::time_point> counterAt_, tableAt_;
};

struct ProbeThread {
    explicit ProbeThread(Probe* probe)
        : thread([this, probe] {
              while (!stop) {
                  QCoreApplication::postEvent(probe, new Probe::Stamp(Clock::now()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~ProbeThread()
    {
        stop = true;
        thread.join();
    }
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The time of one synchronous repaint of the whole window (its drop shadow included).
double repaintMs(QWidget& top)
{
    const auto start = Clock::now();
    top.repaint();
    return msSince(start);
}

struct Figures {
    double repaintEmptyMs, repaintFullMs;
    double eventWaitMs, paintWaitMs, lastReportToPaintMs, guiCpuMs, wallMs, heapPerRow, residentPerRow;
    bool complete;
};

// Runs the event loop until the complete table is painted (at most 60 s).
// `alone`: the device page as a window of its own, without the top-level
// window's drop shadow, which repaints the whole window for any change.
Figures run(int count, bool paced, bool alone)
{
    std::unique_ptr<QWidget> shown;
    if (alone)
        shown = std::make_unique<mainwindow>();
    else
        shown = std::make_unique<Brenvolt>();
    QWidget& top = *shown;
    top.show();
    auto* window = alone ? static_cast<mainwindow*>(shown.get()) : top.findChild<mainwindow*>();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    auto* counter = window->findChild<QPushButton*>(QStringLiteral("pushButton_16"));
    testsupport::waitFor([] { return false; }, std::chrono::milliseconds(200)); // the one-time styling
    auto* probe = new Probe(window);
    probe->show();
    Figures f {};
    f.repaintEmptyMs = repaintMs(top);
    const std::vector<Report> reports = bench::shuffledDevices(count, 11);
    QEventLoop loop;
    CompletePaint complete(table, counter, count, loop);

    const double heapBefore = heapBytes();
    const double residentBefore = residentBytes();
    const double cpuBefore = threadCpuMs();
    const auto start = Clock::now();
    Clock::time_point lastReport;
    {
        ProbeThread probes(probe);
        std::thread feeder([&] {
            for (int i = 0; i < count; ++i) {
                if (paced)
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
                emitReport(reports[std::size_t(i)], i);
            }
            lastReport = Clock::now();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        feeder.join();
        f.eventWaitMs = probe->longestEventWaitMs;
        f.paintWaitMs = probe->longestPaintWaitMs;
    }
    f.complete = complete.done();
    f.guiCpuMs = threadCpuMs() - cpuBefore;
    f.wallMs = f.complete ? msSince(start, complete.at()) : -1;
    f.lastReportToPaintMs = f.complete ? msSince(lastReport, complete.at()) : -1;
    f.heapPerRow = (heapBytes() - heapBefore) / count;
    f.residentPerRow = (residentBytes() - residentBefore) / count;
    f.repaintFullMs = repaintMs(top);
    delete probe;
    return f;
}

// The device page as a window of its own, shown and styled, with its table, counter and queue.
struct Page {
    mainwindow window;
    QTableWidget* table;
    QPushButton* counter;
    DeviceReportQueue* queue;
    Page()
        : table(window.findChild<QTableWidget*>(QStringLiteral("tableWidget"))),
          counter(window.findChild<QPushButton*>(QStringLiteral("pushButton_16"))),
          queue(window.findChild<DeviceReportQueue*>())
    {
        window.show();
        testsupport::waitFor([] { return false; }, std::chrono::milliseconds(200)); // the one-time styling
    }
};

struct BothChannelFigures {
    double eventWaitMs, paintWaitMs, lastDatagramToFinalMs;
    bool complete;
};

// (d): `devices` devices answer on both channels within `spreadMs`.
BothChannelFigures runBothChannels(int devices, int spreadMs)
{
    Page page;
    auto* probe = new Probe(&page.window);
    probe->show();
    const std::vector<Report> reports = bench::shuffledDevices(devices, 13);
    const std::vector<Datagram> datagrams = bothChannels(devices);
    std::atomic<bool> arrived { false };
    QEventLoop loop;
    CompletePaint final(page.table, page.counter, devices, loop, [&] { return arrived && page.queue->isEmpty(); });
    BothChannelFigures f {};
    Clock::time_point lastDatagram;
    {
        ProbeThread probes(probe);
        const auto start = Clock::now();
        std::thread feeder([&] {
            // In bursts every 10 ms, as replies come off the network.
            const double step = double(spreadMs) / double(datagrams.size());
            for (std::size_t i = 0; i < datagrams.size(); ++i) {
                const auto due = std::int64_t(step * double(i)) / 10 * 10;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(due));
                emitDatagram(reports, datagrams[i]);
            }
            lastDatagram = Clock::now();
            // The final table may be painted already; a paint now tells.
            markAllArrived(arrived, [&page] {
                page.table->viewport()->update();
                page.counter->update();
            });
        });
        QTimer::singleShot(spreadMs + 60000, &loop, &QEventLoop::quit);
        loop.exec();
        feeder.join();
        f.eventWaitMs = probe->longestEventWaitMs;
        f.paintWaitMs = probe->longestPaintWaitMs;
    }
    f.complete = final.done();
    f.lastDatagramToFinalMs = f.complete ? msSince(lastDatagram, final.at()) : -1;
    delete probe;
    return f;
}

// Emits reports from another thread, as the receive threads do, and waits until all have reached the queue.
void deliver(const std::vector<QueuedDeviceReport>& reports)
{
    std::atomic<bool> arrived { false };
    std::thread feeder([&] {
        for (const QueuedDeviceReport& r : reports) {
            const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
            emit g_mainWindow->sigAddDeivce(r.mac, r.ip, r.submask, r.gateway, r.name, r.type);
        }
        markAllArrived(arrived);
    });
    testsupport::waitFor([&] { return arrived.load(); }, std::chrono::seconds(600));
    feeder.join();
}

// (e): the conflict result behind 20 000 waiting reports, on a table of 50 000 rows.
double backlogApplyMs(int rows, int waiting)
{
    Page page;
    const std::vector<Report> devices = bench::shuffledDevices(rows + waiting / 2, 17);
    std::vector<QueuedDeviceReport> reports;
    for (int i = 0; i < rows; ++i) {
        const Report& d = devices[std::size_t(i)];
        reports.push_back(
            { d.mac, d.ip, QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"), QStringLiteral("dev"), 1 });
    }
    deliver(reports);
    testsupport::waitFor([&] { return page.queue->isEmpty(); }, std::chrono::seconds(600));
    // New devices and updates of known ones in turn, all waiting: no pass runs while they arrive.
    reports.clear();
    for (int i = 0; i < waiting; ++i) {
        const Report& d = devices[std::size_t(i % 2 == 0 ? rows + i / 2 : (i * 7919) % rows)];
        reports.push_back(
            { d.mac, d.ip, QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"), QStringLiteral("upd"), 1 });
    }
    page.queue->setPassBudget(std::chrono::microseconds(0));
    for (const QueuedDeviceReport& r : reports)
        emit page.window.sigAddDeivce(r.mac, r.ip, r.submask, r.gateway, r.name, r.type);
    QCoreApplication::sendPostedEvents(&page.window, QEvent::MetaCall);
    const auto start = Clock::now();
    page.window.showConflicts({ { "bb:bb:bb:bb:bb:bb", "10.255.255.255" } });
    const double ms = msSince(start);
    if (page.table->rowCount() != rows + waiting / 2)
        std::printf("    backlog: %d rows instead of %d\n", page.table->rowCount(), rows + waiting / 2);
    return ms;
}

// (f): a steady stream of new devices; prints as it goes.
bool runStream(int perSecond, int seconds)
{
    Page page;
    const int total = perSecond * seconds;
    const std::vector<Report> devices = bench::shuffledDevices(total, 19);
    std::atomic<bool> arrived { false };
    Clock::time_point lastDatagram;
    const double heapBefore = heapBytes();
    const double residentBefore = residentBytes();
    const auto start = Clock::now();
    std::thread feeder([&] {
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(1e6 * i / perSecond)));
            emitReport(devices[std::size_t(i)], 1);
        }
        lastDatagram = Clock::now();
        markAllArrived(arrived);
    });
    int shownAt = 0;
    const auto deadline = start + std::chrono::seconds(seconds + 600);
    while (!(arrived && page.queue->isEmpty() && page.table->rowCount() == total) && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const int tenth = int(msSince(start) / 10000);
        if (tenth > shownAt) {
            shownAt = tenth;
            std::printf("(f) stream  %4d s: %6d rows, %6d emitted\n", tenth * 10, page.table->rowCount(),
                std::min(total, perSecond * tenth * 10));
            std::fflush(stdout);
        }
    }
    feeder.join();
    const bool complete = page.table->rowCount() == total && page.queue->isEmpty();
    malloc_trim(0);
    std::printf("(f) stream  %d a second for %d s: last row in %.1f ms after the last datagram%s; heap %.2f KB, "
                "resident %.2f KB per row\n",
        perSecond, seconds, complete ? msSince(lastDatagram) : -1.0, complete ? "" : "  INCOMPLETE",
        (heapBytes() - heapBefore) / total / 1024, (residentBytes() - residentBefore) / total / 1024);
    return complete;
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::usePrivateRuntimeDir(CORVANEL_TEST_RUNTIME_ROOT);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    keepPaintBuffersForReuse(); // as the program's entry does
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool stream = argc > 1 && std::strcmp(argv[1], "--stream") == 0;
    const bool backlogOnly = argc > 1 && std::strcmp(argv[1], "--backlog") == 0;
    QApplication app(argc, argv);
    uitest::processPlatform();
    bool allComplete = true;
    if (stream)
        return runStream(2000, 120) ? 0 : 1;

    for (bool alone : { false, true }) {
        if (backlogOnly)
            break;
        std::printf("%s\n", alone ? "The device page alone, no drop shadow:" : "The program's window (Brenvolt):");
        for (int count : quick ? std::vector<int> { 200 } : std::vector<int> { 1000, 5000 }) {
            const Figures f = run(count, true, alone);
            allComplete &= f.complete;
            std::printf("(a) paced   N=%5d over %5d ms: longest event wait %7.1f ms, longest paint wait %7.1f ms, "
                        "last report to complete table painted %7.1f ms%s\n",
                count, count, f.eventWaitMs, f.paintWaitMs, f.lastReportToPaintMs, f.complete ? "" : "  INCOMPLETE");
            std::printf("            one repaint of the whole window: %.1f ms empty, %.1f ms with the rows\n",
                f.repaintEmptyMs, f.repaintFullMs);
            std::fflush(stdout);
        }
        const int burst = quick ? 1000 : 5000;
        const Figures f = run(burst, false, alone);
        allComplete &= f.complete;
        std::printf("(b) burst   N=%5d at once:    GUI thread CPU %7.1f ms until painted (wall %7.1f ms), longest "
                    "event wait %7.1f ms, longest paint wait %7.1f ms%s\n",
            burst, f.guiCpuMs, f.wallMs, f.eventWaitMs, f.paintWaitMs, f.complete ? "" : "  INCOMPLETE");
        std::printf("(c) memory  N=%5d rows:       heap %7.1f KB per row, resident %7.1f KB per row\n", burst,
            f.heapPerRow / 1024, f.residentPerRow / 1024);
        std::fflush(stdout);
    }

    if (!backlogOnly)
        std::printf("Both channels, the device page alone:\n");
    std::vector<std::pair<int, int>> spreads { { 1000, 1000 }, { 5000, 5000 }, { 50000, 25000 } };
    if (quick)
        spreads = { { 200, 200 } };
    if (backlogOnly)
        spreads.clear();
    for (const auto& [devices, spreadMs] : spreads) {
        const BothChannelFigures f = runBothChannels(devices, spreadMs);
        allComplete &= f.complete;
        std::printf("(d) both    N=%5d over %5d ms: longest event wait %7.1f ms, longest paint wait %7.1f ms, "
                    "last datagram to final table painted %7.1f ms%s\n",
            devices, spreadMs, f.eventWaitMs, f.paintWaitMs, f.lastDatagramToFinalMs, f.complete ? "" : "  INCOMPLETE");
        std::fflush(stdout);
    }
    const int backlogRows = quick ? 2000 : 50000;
    const int backlog = quick ? 2000 : 20000;
    std::printf("(e) backlog %5d waiting on %5d rows: the conflict result after %.1f ms\n", backlog, backlogRows,
        backlogApplyMs(backlogRows, backlog));
    return allComplete ? 0 : 1;
}
