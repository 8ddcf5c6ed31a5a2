#include "ui/devicetableindex.h"

#include "ui/ipaddressitem.h"
#include "ui/mainwindow.h"

#include <QStringView>
#include <QTableWidget>

bool isDottedQuadOfNumbers(const QString& text)
{
    QStringView rest(text);
    for (int part = 0; part < 4; ++part) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if ((part < 3) != (dot >= 0))
            return false;
        bool ok = false;
        (void)(part < 3 ? rest.left(dot) : rest).toInt(&ok, 10);
        if (!ok)
            return false;
        if (part < 3)
            rest = rest.mid(dot + 1);
    }
    return true;
}

DeviceTableIndex::DeviceTableIndex(QTableWidget* table, int macColumn, int ipColumn)
    : QObject(table), table_(table), macColumn_(macColumn), ipColumn_(ipColumn)
{
    QAbstractItemModel* model = table->model();
    connect(model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles) {
            onDataChanged(topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column(), roles);
        });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex&, int first, int last) { onRowsAboutToBeRemoved(first, last); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!inserting_) {
            ordered_ = false;
            rebuild();
        }
    });
    // A sort by anyone may change the order; the window's own sort tells tableSorted() afterwards.
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { ordered_ = false; });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        ordered_ = false;
        rebuild();
    });
    connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { rebuild(); });
    rebuild();
    ordered_ = table_->rowCount() == 0;
}

int DeviceTableIndex::rowOfMac(const QString& normalizedMac) const
{
    const auto it = itemsByMac_.constFind(normalizedMac);
    if (it == itemsByMac_.constEnd())
        return -1;
    int first = -1;
    for (QTableWidgetItem* item : *it) {
        const int row = item->row();
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    return first;
}

int DeviceTableIndex::sortedInsertPosition(const QString& ip) const
{
    if (!ordered_ || !isDottedQuadOfNumbers(ip))
        return -1;
    const IpAddressItem probe(ip);
    // Upper bound: a stable sort puts the new row after every equal one.
    int low = 0;
    int high = table_->rowCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (probe < *table_->item(middle, ipColumn_))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void DeviceTableIndex::beginInsert()
{
    inserting_ = true;
}

void DeviceTableIndex::endInsert(int row)
{
    inserting_ = false;
    if (QTableWidgetItem* item = table_->item(row, macColumn_))
        add(item);
    const QTableWidgetItem* ipItem = table_->item(row, ipColumn_);
    if (!ipItem || !isDottedQuadOfNumbers(ipItem->text()))
        ordered_ = false;
}

void DeviceTableIndex::tableSorted()
{
    ordered_ = allIpsAreDottedQuads();
}

void DeviceTableIndex::rebuild()
{
    itemsByMac_.clear();
    macOfItem_.clear();
    for (int row = 0; row < table_->rowCount(); ++row)
        if (QTableWidgetItem* item = table_->item(row, macColumn_))
            add(item);
}

void DeviceTableIndex::add(QTableWidgetItem* macItem)
{
    const QString mac = normalizeMac(macItem->text());
    itemsByMac_[mac].append(macItem);
    macOfItem_.insert(macItem, mac);
}

void DeviceTableIndex::remove(QTableWidgetItem* macItem)
{
    const auto it = macOfItem_.find(macItem);
    if (it == macOfItem_.end())
        return;
    auto items = itemsByMac_.find(it.value());
    items->removeOne(macItem);
    if (items->isEmpty())
        itemsByMac_.erase(items);
    macOfItem_.erase(it);
}

void DeviceTableIndex::onDataChanged(
    int firstRow, int lastRow, int firstColumn, int lastColumn, const QVector<int>& roles)
{
    if (inserting_)
        return;
    const bool textChanged = roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
    if (!textChanged)
        return; // colours, alignment, the row key
    if (firstColumn <= ipColumn_ && ipColumn_ <= lastColumn)
        ordered_ = false;
    if (firstColumn <= macColumn_ && macColumn_ <= lastColumn) {
        for (int row = firstRow; row <= lastRow; ++row) {
            QTableWidgetItem* item = table_->item(row, macColumn_);
            if (!item || !macOfItem_.contains(item)) {
                rebuild(); // an item was replaced or taken
                return;
            }
            remove(item);
            add(item);
        }
    }
}

void DeviceTableIndex::onRowsAboutToBeRemoved(int first, int last)
{
    if (first == 0 && last == table_->rowCount() - 1) {
        itemsByMac_.clear();
        macOfItem_.clear();
        ordered_ = true; // an empty table is in order
        return;
    }
    for (int row = first; row <= last; ++row)
        if (QTableWidgetItem* item = table_->item(row, macColumn_))
            remove(item);
}

bool DeviceTableIndex::allIpsAreDottedQuads() const
{
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* item = table_->item(row, ipColumn_);
        if (!item || !isDottedQuadOfNumbers(item->text()))
            return false;
    }
    return true;
}
