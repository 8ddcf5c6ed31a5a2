#include "ui/devicetableindex.h"

#include "ui/device_rows.h"
#include "ui/ipaddressitem.h"

#include <QSignalBlocker>
#include <QStringView>
#include <QTableWidget>

#include <algorithm>
#include <utility>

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
            rebuild();
            forgetPlaces();
        }
    });
    // A sort by anyone else may change the order; the window's own sort by texts tells tableSorted() afterwards.
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!sorting_)
            forgetPlaces();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        forgetPlaces();
    });
    connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { rebuild(); });
    rebuild();
    countOddAddresses();
    placesKnown_ = table_->rowCount() == 0;
}

int DeviceTableIndex::rowOfMac(const QString& normalizedMac) const
{
    const auto it = itemsByMac_.constFind(normalizedMac);
    if (it == itemsByMac_.constEnd())
        return -1;
    const QTableWidgetItem* first = nullptr;
    for (const QTableWidgetItem* item : *it)
        if (item->row() >= 0 && (!first || comesBefore(item, first)))
            first = item;
    return first ? first->row() : -1;
}

bool DeviceTableIndex::comesBefore(const QTableWidgetItem* a, const QTableWidgetItem* b) const
{
    if (!orderPending_)
        return a->row() < b->row();
    // The rows stand where the run appended them; their places tell the order.
    const IpAddressItem* ipA = ipItem(a->row());
    const IpAddressItem* ipB = ipItem(b->row());
    if (!ipA || !ipB)
        return a->row() < b->row();
    return ipA->place < ipB->place;
}

IpAddressItem* DeviceTableIndex::ipItem(int row) const
{
    return IpAddressItem::from(table_->item(row, ipColumn_));
}

bool DeviceTableIndex::canPlace(const QString& ip) const
{
    return placesKnown_ && oddAddresses_ == 0 && isDottedQuadOfNumbers(ip);
}

int DeviceTableIndex::insertPosition(const QString& ip) const
{
    if (orderPending_ || !movedRows_.isEmpty())
        return -1;
    const IpAddressItem probe(ip);
    // Upper bound: a stable sort puts the new row after every equal one.
    int low = 0;
    int high = table_->rowCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (probe.numbers() < ipItem(middle)->place.numbers)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void DeviceTableIndex::settleMovedRows()
{
    if (movedRows_.isEmpty())
        return;
    // In the order they stand, which is the order of their old places.
    std::sort(movedRows_.begin(), movedRows_.end(),
        [](const IpAddressItem* a, const IpAddressItem* b) { return a->place < b->place; });
    // The sort keeps the order among equal addresses: rows that came from a
    // lower address go before the rows already at the new one, in the order
    // they stood; rows from a higher one after them, in that order too; the
    // new row, appended last, after all of them.
    for (auto it = movedRows_.rbegin(); it != movedRows_.rend(); ++it) {
        IpAddressItem* item = *it;
        if (item->place.numbers < item->numbers())
            item->place = { item->numbers(), --lowestTie_ };
    }
    for (IpAddressItem* item : std::as_const(movedRows_)) {
        if (item->numbers() < item->place.numbers)
            item->place = { item->numbers(), ++highestTie_ };
        item->moved = false;
    }
    movedRows_.clear();
    orderPending_ = true;
}

void DeviceTableIndex::beginInsert()
{
    inserting_ = true;
}

void DeviceTableIndex::endInsert(int row, bool placed)
{
    inserting_ = false;
    if (QTableWidgetItem* item = table_->item(row, macColumn_))
        add(item);
    IpAddressItem* ip = ipItem(row);
    if (!ip) {
        forgetPlaces();
        return;
    }
    ip->odd = !ip->isDottedQuad();
    oddAddresses_ += ip->odd ? 1 : 0;
    ip->place = { ip->numbers(), ++highestTie_ };
    // An appended row waits for restoreOrder() unless it already stands in its place.
    if (!placed && row > 0) {
        const IpAddressItem* above = ipItem(row - 1);
        orderPending_ = orderPending_ || !above || ip->place < above->place;
    }
}

bool DeviceTableIndex::restoreOrder()
{
    if (!orderPending_)
        return false;
    orderPending_ = false;
    sorting_ = true;
    {
        const IpAddressItem::OrderByPlace byPlace;
        table_->sortItems(ipColumn_, Qt::AscendingOrder);
    }
    sorting_ = false;
    reseatItems();
    return true;
}

void DeviceTableIndex::reseatItems()
{
    // An item knows the place it was set at; Qt finds its row from there,
    // and once a sort has moved it, by a search through the whole table, on
    // every change of its text. Set again where they stand, the items are
    // found at once. Nothing the view shows changes, so it hears nothing.
    const QSignalBlocker quiet(table_->model());
    const int rows = table_->rowCount();
    const int columns = table_->columnCount();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (QTableWidgetItem* item = table_->takeItem(row, column))
                table_->setItem(row, column, item);
}

void DeviceTableIndex::tableSorted()
{
    for (IpAddressItem* item : std::as_const(movedRows_))
        item->moved = false;
    movedRows_.clear();
    orderPending_ = false;
    const int rows = table_->rowCount();
    for (int row = 0; row < rows; ++row) {
        IpAddressItem* ip = ipItem(row);
        if (!ip) {
            placesKnown_ = false;
            return;
        }
        ip->place = { ip->numbers(), row };
    }
    lowestTie_ = 0;
    highestTie_ = rows;
    reseatItems();
    // Only dotted quads sort by their numbers alone.
    placesKnown_ = oddAddresses_ == 0;
}

void DeviceTableIndex::forgetPlaces()
{
    placesKnown_ = false;
    orderPending_ = false;
    for (IpAddressItem* item : std::as_const(movedRows_))
        item->moved = false;
    movedRows_.clear();
    countOddAddresses();
}

void DeviceTableIndex::countOddAddresses()
{
    oddAddresses_ = 0;
    for (int row = 0; row < table_->rowCount(); ++row) {
        IpAddressItem* ip = ipItem(row);
        if (!ip) {
            ++oddAddresses_; // not ordered by numbers
            continue;
        }
        ip->odd = !ip->isDottedQuad();
        oddAddresses_ += ip->odd ? 1 : 0;
    }
}

void DeviceTableIndex::ipChanged(int row)
{
    IpAddressItem* ip = ipItem(row);
    if (!ip) {
        forgetPlaces(); // an item was replaced
        return;
    }
    const bool odd = !ip->isDottedQuad();
    if (odd != ip->odd) {
        oddAddresses_ += odd ? 1 : -1;
        ip->odd = odd;
    }
    // The row stays where it stands until the next new row sorts the table.
    if (placesKnown_ && !ip->moved && ip->numbers() != ip->place.numbers) {
        ip->moved = true;
        movedRows_.append(ip);
    }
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
        for (int row = firstRow; row <= lastRow; ++row)
            ipChanged(row);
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
        movedRows_.clear();
        oddAddresses_ = 0;
        orderPending_ = false;
        placesKnown_ = true; // an empty table is in order
        lowestTie_ = highestTie_ = 0;
        return;
    }
    for (int row = first; row <= last; ++row) {
        if (QTableWidgetItem* item = table_->item(row, macColumn_))
            remove(item);
        if (IpAddressItem* ip = ipItem(row)) {
            movedRows_.removeOne(ip);
            oddAddresses_ -= ip->odd ? 1 : 0;
        }
    }
}
