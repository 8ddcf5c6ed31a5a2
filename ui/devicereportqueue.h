#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// One device report as sigAddDeivce carries it, waiting in the queue to become a row.
struct QueuedDeviceReport {
    QString mac, ip, submask, gateway, name;
    int type;
};

// Applies device reports on the GUI thread in arrival order, but never for
// much longer than a frame at a time: once a pass of the event loop has spent
// its budget, later reports wait, and the rest go in later passes, so that
// painting and input are served in between. A report that finds nothing
// waiting and budget left is applied at once.
class DeviceReportQueue : public QObject {
    Q_OBJECT

public:
    using Apply = std::function<void(const QueuedDeviceReport&)>;
    // `finish` runs after every run of waiting reports, before the event loop sees the table.
    DeviceReportQueue(Apply apply, std::function<void()> finish, QObject* parent);

    void add(QueuedDeviceReport report);
    // Takes every waiting report out unapplied, in arrival order, handing each to `dropped`.
    void drop(const Apply& dropped);
    // Applies every waiting report now.
    void applyAll();
    bool isEmpty() const { return waiting_.empty(); }
    // Whether the report being applied is one of a run that `finish` will end.
    bool inRun() const { return inRun_; }
    void setPassBudget(std::chrono::microseconds budget) { budget_ = budget; }

private:
    void openPass();
    bool budgetLeft() const;
    void nextPass();
    // Applies waiting reports, the first one always, the others while `goOn` holds; then `finish`.
    void applyRun(const std::function<bool()>& goOn);

    Apply apply_;
    std::function<void()> finish_;
    std::deque<QueuedDeviceReport> waiting_;
    // Fires once the event loop has gone round: the pass is over.
    QTimer passEnd_;
    QElapsedTimer passClock_;
    bool passOpen_ = false;
    bool inRun_ = false;
    std::chrono::microseconds budget_ { 8000 }; // half a 60 Hz frame; layout and paint take the rest
};
