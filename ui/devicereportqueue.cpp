/*
 * Spreads device reports over passes of the event loop. add() applies a report at once if nothing
 * waits and the pass has budget left; otherwise it queues the report and arms the timer. Each
 * timeout ends the pass and, if reports wait, opens a new one and applies them until the budget is
 * spent, then runs finish. applyAll() ignores the budget.
 */
#include "ui/devicereportqueue.h"

#include <utility>

DeviceReportQueue::DeviceReportQueue(Apply apply, std::function<void()> finish, QObject* parent)
    : QObject(parent), apply_(std::move(apply)), finish_(std::move(finish))
{
    passEnd_.setSingleShot(true);
    // With zero interval, the single-shot timeout comes once the loop has handled its pending
    // events.
    passEnd_.setInterval(0);
    connect(&passEnd_, &QTimer::timeout, this, &DeviceReportQueue::nextPass);
}

void DeviceReportQueue::add(QueuedDeviceReport report)
{
    // Once anything waits, new reports join the back even with budget left, so arrival order
    // holds.
    if (waiting_.empty() && (!passOpen_ || budgetLeft())) {
        if (!passOpen_)
            openPass();
        apply_(report);
        return;
    }
    waiting_.push_back(std::move(report));
    if (!passEnd_.isActive())
        passEnd_.start();
}

void DeviceReportQueue::drop(const Apply& dropped)
{
    std::deque<QueuedDeviceReport> taken;
    // The queue is emptied before any callback runs, so reports added from a callback are not
    // visited here.
    taken.swap(waiting_);
    for (const QueuedDeviceReport& report : taken)
        dropped(report);
}

void DeviceReportQueue::applyAll()
{
    if (!waiting_.empty())
        applyRun([] { return true; });
}

void DeviceReportQueue::openPass()
{
    passOpen_ = true;
    passClock_.start();
    passEnd_.start();
}

bool DeviceReportQueue::budgetLeft() const
{
    // The default 8000 µs becomes 8,000,000 ns, compared with the elapsed nanoseconds.
    return passClock_.nsecsElapsed() < std::chrono::nanoseconds(budget_).count();
}

void DeviceReportQueue::nextPass()
{
    passOpen_ = false;
    if (waiting_.empty())
        return;
    openPass();
    applyRun([this] { return budgetLeft(); });
}

void DeviceReportQueue::applyRun(const std::function<bool()>& goOn)
{
    // At least one report per run, so that a tiny budget still makes progress.
    inRun_ = true;
    while (!waiting_.empty()) {
        const QueuedDeviceReport report = std::move(waiting_.front());
        waiting_.pop_front();
        apply_(report);
        if (!goOn())
            break;
    }
    inRun_ = false;
    finish_();
}
