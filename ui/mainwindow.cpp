#include "ui/mainwindow.h"

#include "ui/devicecolumns.h"

#include "ui_mainwindow.h"

#include "discovery/channel_start.h"
#include "discovery/log.h"
#include "discovery/search_frames.h"
#include "discovery/search_reply_handler.h"
#include "discovery/text_frames.h"
#include "discovery/text_reply_handler.h"
#include "network/local_adapter.h"
#include "network/udp_broadcaster.h"
#include "platform/console_line.h"
#include "ui/device_rows.h"
#include "ui/devicereportqueue.h"
#include "ui/devicetable.h"
#include "ui/devicetableindex.h"
#include "ui/ip_settings_change.h"
#include "ui/ipaddressitem.h"
#include "ui/rowbuttoncell.h"
#include "ui/stylesheets.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>

// Never destroyed: a conflict scan that outlives the window tests it while the
// process exits.
QPointer<mainwindow>& g_mainWindow = *new QPointer<mainwindow>;
std::mutex g_mainWindowMutex;

namespace {

using namespace devicecolumns;
constexpr int kRowHeight = 80;

// Column widths as shares of 886 pixels.
constexpr std::array<int, 7> kColumnWeights { 86, 176, 136, 136, 116, 98, 138 };
constexpr int kWeightSum = 886;

const QColor kConflictColour(250, 81, 81);

std::string lockedCopy(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(g_localNetMutex);
    return text;
}

QTableWidgetItem* centred(QTableWidgetItem* item)
{
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QPushButton* rowButton(const QString& text, int width)
{
    auto* button = new QPushButton;
    button->setFixedSize(width, 40);
    button->setText(text);
    return button;
}

// Runs `start`, which starts a worker thread; a thread that cannot be created
// is reported, not thrown into Qt.
template <typename Start> bool startWorker(const char* what, Start&& start)
{
    try {
        start();
        return true;
    } catch (const std::system_error& e) {
        writeConsoleLine(std::cerr, std::string("Failed to start ") + what + " thread: " + e.what());
        return false;
    }
}

template <typename... Args> bool startDetached(const char* what, Args&&... args)
{
    return startWorker(what, [&] { std::thread(std::forward<Args>(args)...).detach(); });
}

} // namespace

mainwindow::mainwindow(QWidget* parent) : QWidget(parent), ui(new Ui::mainwindow)
{
    ui->setupUi(this);
    setStyleSheet(stylesheets::window());
    ui->groupBox->setStyleSheet(stylesheets::bar());
    ui->groupBox_3->setStyleSheet(stylesheets::tableFrame());
    ui->pushButton_16->setStyleSheet(stylesheets::counterButton());
    ui->pushButton_15->setStyleSheet(stylesheets::counterButton());
    ui->pushButton_14->setStyleSheet(stylesheets::searchButton());
    ui->tableWidget->setStyleSheet(stylesheets::firstTable());
    setAttribute(Qt::WA_StyledBackground);
    index_ = new DeviceTableIndex(ui->tableWidget, kMac, kIp);
    // Every row is as high: a row that is born at that height costs its
    // header no resize, which would walk every row above it.
    ui->tableWidget->verticalHeader()->setDefaultSectionSize(kRowHeight);
    ui->tableWidget->setCellWidgetFactory(
        { kModify, kWeb }, [this](int row, int column) { return makeRowButtonCell(row, column); });

    // A channel that cannot be set up leaves the window working with the other one.
    initTextChannel();
    startChannel(g_searchChannel, udpReceiveFun);

    reports_ = new DeviceReportQueue(
        [this](const QueuedDeviceReport& r) { applyReport(r); }, [this] { finishDeferredSort(); }, this);
    ui->tableWidget->setPendingChanges([this] { reports_->applyAll(); });
    connect(this, &mainwindow::sigAddDeivce, this, &mainwindow::addDevice, Qt::QueuedConnection);
    QTimer::singleShot(100, Qt::PreciseTimer, this, [this] { styleDeviceTable(); });

    // Last: from here on the receive threads may report to this window.
    const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
    g_mainWindow = this;
}

mainwindow::~mainwindow()
{
    {
        const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
        g_mainWindow.clear();
    }
    // Reports that reached the window are logged, shown or not.
    reports_->drop(logReport);
    // Before the table goes: it empties its model while it is destroyed.
    delete index_;
    delete ui;
}

void mainwindow::resizeEvent(QResizeEvent* /*event*/)
{
    applyColumnWidths();
}

void mainwindow::applyColumnWidths()
{
    const int width = ui->tableWidget->width();
    for (int column = 0; column < static_cast<int>(kColumnWeights.size()); ++column)
        ui->tableWidget->setColumnWidth(column, width * kColumnWeights[column] / kWeightSum);
}

void mainwindow::styleDeviceTable()
{
    QTableWidget* table = ui->tableWidget;
    table->setStyleSheet(g_tableStyleDark);
    table->horizontalHeader()->setFixedHeight(60);
    table->verticalHeader()->setHidden(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(false);
    applyColumnWidths();
}

void mainwindow::addDevice(QString MAC, QString IP, QString submask, QString gateway, QString name, int type)
{
    reports_->add(QueuedDeviceReport {
        std::move(MAC), std::move(IP), std::move(submask), std::move(gateway), std::move(name), type });
}

void mainwindow::logReport(const QueuedDeviceReport& report)
{
    CORVANEL_LOG_IN("addDevice", spdlog::level::info, "add mac{} ip{} sub{} gate{} name {} type {}",
        report.mac.toStdString(), report.ip.toStdString(), lockedCopy(g_localNetmask), lockedCopy(g_localGateway),
        report.name.toStdString(), report.type);
}

void mainwindow::applyReport(const QueuedDeviceReport& report)
{
    const QString& MAC = report.mac;
    const QString& IP = report.ip;
    const QString& submask = report.submask;
    const QString& gateway = report.gateway;
    const QString& name = report.name;
    const int type = report.type;
    logReport(report);
    QTableWidget* table = ui->tableWidget;
    table->setShowGrid(false);

    // The index answers what a walk over the rows would: the first row with this MAC.
    const int known = index_->rowOfMac(normalizeMac(MAC));
    if (known >= 0) {
        if (type == 0)
            return; // the search channel never overwrites a known device
        // In place: the row keeps where the last sort put it.
        table->item(known, kMac)->setText(MAC);
        table->item(known, kIp)->setText(IP);
        table->item(known, kMask)->setText(submask);
        table->item(known, kGateway)->setText(gateway);
        table->item(known, kName)->setText(name);
        return;
    }

    // A new row goes where a stable sort by IP would put it. While every
    // address is a dotted quad, the index knows that place without sorting:
    // a single report is inserted there; the new rows of a run are appended
    // and put in order once at its end, which spares Qt moving every row
    // index below each inserted row. Otherwise the table is sorted by its texts.
    const int key = table->rowCount();
    int row = key;
    bool placed = false;
    const bool byPlaces = index_->canPlace(IP);
    if (byPlaces) {
        const int position = reports_->inRun() ? -1 : index_->insertPosition(IP);
        placed = position >= 0;
        if (placed)
            row = position;
        else
            index_->settleMovedRows();
    } else {
        index_->restoreOrder(); // the rows stand as the reports before this one left them
    }
    index_->beginInsert();
    table->insertRow(row);
    table->setItem(row, kName, centred(new QTableWidgetItem(name)));
    table->setItem(row, kMac, centred(new QTableWidgetItem(MAC)));
    auto* ipItem = new IpAddressItem(IP);
    ipItem->setData(kMadeWithIpRole, IP);
    table->setItem(row, kIp, centred(ipItem));
    table->setItem(row, kMask, centred(new QTableWidgetItem(submask)));
    table->setItem(row, kGateway, centred(new QTableWidgetItem(gateway)));
    ipItem->setData(Qt::UserRole, key);
    table->setRowHeight(row, kRowHeight);
    index_->endInsert(row, placed);

    // Every item is centred: the new ones above, the others when they were made.
    if (!byPlaces) {
        table->sortItems(kIp, Qt::AscendingOrder);
        index_->tableSorted();
        ui->tableWidget->syncCellWidgets();
    } else if (!reports_->inRun()) {
        finishDeferredSort();
    }
    ui->pushButton_16->setText(tr("Device:") + QString::number(table->rowCount()));
}

void mainwindow::finishDeferredSort()
{
    index_->restoreOrder();
    ui->tableWidget->syncCellWidgets();
}

QWidget* mainwindow::makeRowButtonCell(int row, int column)
{
    QTableWidget* table = ui->tableWidget;
    const QTableWidgetItem* ipItem = table->item(row, kIp);
    const QVariant keyData = ipItem ? ipItem->data(Qt::UserRole) : QVariant();
    if (!keyData.isValid())
        return nullptr; // the row is still being filled in
    const int key = keyData.toInt();
    if (column == kModify) {
        QPushButton* modify = rowButton(tr("Modify"), 80);
        connect(modify, &QPushButton::clicked, this, [this, key, table] { onModifyClicked(this, key, table); });
        return new RowButtonCell(modify);
    }
    QPushButton* web = rowButton(tr("Access Web"), 120);
    connect(
        web, &QPushButton::clicked, this, [this, key, table, madeWithIp = ipItem->data(kMadeWithIpRole).toString()] {
            QTableWidget* rows = DeviceTable::upToDate(table);
            const int current = rowOfButton(key, rows);
            if (current == -1)
                return;
            const QString ip = rows->item(current, kIp)->text();
            startWorker(
                "web page", [&] { webPageOpenings_.start([ip, madeWithIp] { openDeviceWebPage(ip, madeWithIp); }); });
        });
    return new RowButtonCell(web);
}

void mainwindow::on_pushButton_14_clicked()
{
    bool idle = false;
    if (!m_scanning.compare_exchange_strong(idle, true))
        return; // one search at a time

    // Reports that came before the click belong to the emptied table: they
    // leave only their log lines, as they would had each become a row first.
    reports_->drop(logReport);
    ui->tableWidget->setRowCount(0);
    if (!startDetached("conflict scan", conflictScanThread, QPointer<mainwindow>(this)))
        m_scanning = false;
    ui->pushButton_16->setText(tr("Device:") + QStringLiteral("0"));
    startDetached("search", search_devicethread);
    startDetached("enquiry", sendTextEnquiry);
}

void conflictScanThread(QPointer<mainwindow> window)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ConflictMap conflicts = scanIpConflicts();

    // The window clears g_mainWindow under this lock before it goes, so while
    // the test holds, the window is there.
    const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
    if (g_mainWindow.isNull() || g_mainWindow != window)
        return;
    mainwindow* target = window.data();
    if (!conflicts.empty())
        QTimer::singleShot(0, target, [target, conflicts] { target->showConflicts(conflicts); });
    target->m_scanning = false;
}

void mainwindow::showConflicts(const ConflictMap& conflicts)
{
    DeviceTable* table = ui->tableWidget->upToDate(); // the rows of every report that came before the result
    int count = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* ipItem = table->item(row, kIp);
        const std::string rowIp = ipItem->text().toStdString();
        // The MAC's comparison form only for a row whose address is in the result: most rows have none.
        std::optional<QString> rowMac;
        for (const auto& [key, ip] : conflicts) {
            if (ip != rowIp)
                continue;
            if (!rowMac)
                rowMac = table->item(row, kMac)
                             ->text()
                             .toLower()
                             .remove(QLatin1Char('-'), Qt::CaseSensitive)
                             .remove(QLatin1Char(':'), Qt::CaseSensitive);
            const QString entryMac = QString::fromStdString(key).toLower().remove(QLatin1Char(':'), Qt::CaseSensitive);
            if (entryMac == *rowMac)
                continue;
            writeConsoleLine(std::cout, "Ip:" + rowIp + "conflict" + " " + key + " " + rowMac->toStdString());
            ipItem->setForeground(QBrush(kConflictColour));
            ++count;
            break;
        }
    }
    ui->pushButton_15->setText(tr("Conflicts:") + QString::number(count));
}
