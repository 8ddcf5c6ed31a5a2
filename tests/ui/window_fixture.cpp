/*
 * Support code shared by the UI tests. It builds one fake platform for the whole process and
 * installs it on first use, adds an Ethernet adapter to it, and counts sent datagrams and waiting
 * receivers. Window creates a mainwindow (after the fake platform unless another platform is asked
 * for) and finds its table and buttons by object name. Its report applies a device report at once,
 * with nothing left queued, and its readers inspect rows, keys and what is in view. isRed checks a
 * cell's foreground against the fixture's red.
 */
#include "window_fixture.h"

#include "ui/devicetable.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>

namespace uitest {

fake::FakePlatform& processPlatform()
{
    // Deliberately never destroyed: the channels stop through it at process exit.
    static fake::FakePlatform* const os = [] {
        // Installing on first call means every Window and helper in the process shares this one
        // platform and its counters.
        auto* created = new fake::FakePlatform;
        platform::installForProcess(*created);
        return created;
    }();
    return *os;
}

void addEthernetAdapter(fake::FakePlatform& os, const std::string& address, int prefix)
{
    // The adapter is Up, has MAC 02:00:00:00:00:05 and one address with the given prefix.
    os.adapters.push_back(fake::adapter(
        fake::kEthernetWord, platform::OperStatus::Up, { 2, 0, 0, 0, 0, 5 }, { { address, prefix } }, {}));
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

bool isRed(const QTableWidgetItem* item)
{
    const QBrush brush = item->foreground();
    // Both the solid style and the exact color must match; a default brush fails the check.
    return brush.style() == Qt::SolidPattern && brush.color() == QColor(250, 81, 81);
}

int sentTo(std::uint16_t port)
{
    int count = 0;
    for (const auto& datagram : processPlatform().sent())
        if (datagram.toPort == port)
            ++count;
    return count;
}

bool receiveThreadsWaiting()
{
    const fake::FakePlatform& os = processPlatform();
    // True only when exactly one receiver waits on each port.
    return os.waitingReceivers(21089) == 1 && os.waitingReceivers(52380) == 1;
}

Window::Window(bool show, Platform platform)
{
    if (platform == Platform::Fake)
        processPlatform();
    window = std::make_unique<mainwindow>();
    table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    deviceCounter = window->findChild<QPushButton*>(QStringLiteral("pushButton_16"));
    conflictCounter = window->findChild<QPushButton*>(QStringLiteral("pushButton_15"));
    search = window->findChild<QPushButton*>(QStringLiteral("pushButton_14"));
    if (show)
        window->show();
}

Window::~Window() = default;

void Window::report(const QString& mac, const QString& ip, const QString& submask, const QString& gateway,
    const QString& name, int channel)
{
    emit window->sigAddDeivce(mac, ip, submask, gateway, name, channel);
    // Delivers the queued signal call; the queue may still keep the report for a later pass.
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    // A report may wait for a later pass of the event loop; here it is applied at once.
    applyWaitingReports(window.get());
}

void applyWaitingReports(mainwindow* window)
{
    DeviceTable::upToDate(window->findChild<QTableWidget*>(QStringLiteral("tableWidget")));
}

QString Window::text(int row, int column) const
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

QStringList Window::column(int column) const
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << text(row, column);
    return texts;
}

QList<int> Window::keys() const
{
    QList<int> result;
    for (int row = 0; row < table->rowCount(); ++row)
        result << table->item(row, 2)->data(Qt::UserRole).toInt();
    return result;
}

QPushButton* Window::button(int row, int column) const
{
    // Only the rows in view hold their buttons.
    table->scrollTo(table->model()->index(row, column));
    QWidget* cell = table->cellWidget(row, column);
    return cell ? cell->findChild<QPushButton*>() : nullptr;
}

std::pair<int, int> Window::rowsInView() const
{
    // rowAt(0) gives -1 for an empty table, and {0, -1} then stands for no rows in view.
    const int first = table->rowCount() > 0 ? table->rowAt(0) : -1;
    if (first < 0)
        return { 0, -1 };
    const int last = table->rowAt(table->viewport()->height() - 1);
    // A negative last row means the rows end above the bottom of the viewport, so the last row of
    // the table is the last one in view.
    return { first, last < 0 ? table->rowCount() - 1 : last };
}

int Window::rowOfMac(const QString& mac) const
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (text(row, 1) == mac)
            return row;
    return -1;
}

} // namespace uitest
