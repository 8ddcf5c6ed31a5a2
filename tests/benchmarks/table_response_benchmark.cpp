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
//   table_response_benchmark [--quick]   (--quick: paced 200, burst 1000)

#include "app/brenvolt.h"
#include "app/program_setup.h"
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
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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
    CompletePaint(QTableWidget* table, QPushButton* counter, int rows, QEventLoop& loop)
        : table_(table), counter_(counter), rows_(rows), loop_(loop)
    {
        counter->installEventFilter(this);
        table->viewport()->installEventFilter(this);
    }
    bool done() const { return counterAt_ && tableAt_; }
    Clock::time_point at() const { return std::max(*counterAt_, *tableAt_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && table_->rowCount() == rows_) {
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
    uitest::waitUntil([] { return false; }, std::chrono::milliseconds(200)); // the one-time styling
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

} // namespace

int main(int argc, char** argv)
{
    testsupport::usePrivateRuntimeDir(CORVANEL_TEST_RUNTIME_ROOT);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    keepPaintBuffersForReuse(); // as the program's entry does
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    QApplication app(argc, argv);
    uitest::processPlatform();
    bool allComplete = true;

    for (bool alone : { false, true }) {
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
    return allComplete ? 0 : 1;
}
