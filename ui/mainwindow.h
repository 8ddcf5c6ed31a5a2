#pragma once

#include "network/conflict_scan.h"
#include "ui/waited_workers.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <mutex>

class DeviceReportQueue;
class DeviceTableIndex;
struct QueuedDeviceReport;
class QResizeEvent;

QT_BEGIN_NAMESPACE
namespace Ui {
class mainwindow;
}
QT_END_NAMESPACE

// The device page: counters, the Search button and the device table. Its
// constructor starts both UDP channels and then makes the window reachable
// to their receive threads through g_mainWindow.
class mainwindow : public QWidget {
    Q_OBJECT

public:
    explicit mainwindow(QWidget* parent = nullptr);
    ~mainwindow() override;

    // Marks every row whose IP is held under another MAC in `conflicts` and
    // shows the count; GUI thread only.
    void showConflicts(const ConflictMap& conflicts);

signals:
    // A device report: MAC, sender IP, mask, gateway, name, channel (0 search, 1 text).
    // Emitted on the receive threads, always under g_mainWindowMutex.
    void sigAddDeivce(QString, QString, QString, QString, QString, int);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_pushButton_14_clicked();
    void addDevice(QString MAC, QString IP, QString submask, QString gateway, QString name, int type);

private:
    // One report, as the slot took it before reports were applied in passes.
    void applyReport(const QueuedDeviceReport& report);
    // The report's "add mac" statement, written for every report, applied or dropped.
    static void logReport(const QueuedDeviceReport& report);
    // Puts the rows of a run of reports in their order and gives the rows in view their buttons.
    void finishDeferredSort();
    // The Modify or Access Web cell of a row that has come into view.
    QWidget* makeRowButtonCell(int row, int column);
    void styleDeviceTable();
    void applyColumnWidths();

    friend void conflictScanThread(QPointer<mainwindow> window);

    // Members end in an underscore, but for the scanning flag, which the scan
    // thread knows by this name, and Qt's usual `ui` for the form.
    std::atomic<bool> m_scanning { false };
    Ui::mainwindow* ui = nullptr;
    DeviceTableIndex* index_ = nullptr; // follows the table's model; freed before the table
    DeviceReportQueue* reports_ = nullptr;
    // Access Web's openings call the desktop services, which go with the
    // application object; the window, which goes first, waits for them.
    WaitedWorkers webPageOpenings_;
};

// Body of the conflict-scan thread started by Search. The window is held weakly:
// a window closed during the scan is not touched.
void conflictScanThread(QPointer<mainwindow> window);

// The window as the receive handlers see it: set as the constructor's last
// step, cleared as the destructor's first; every use holds g_mainWindowMutex.
extern QPointer<mainwindow>& g_mainWindow;
extern std::mutex g_mainWindowMutex;
