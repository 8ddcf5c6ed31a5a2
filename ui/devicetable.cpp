#include "ui/devicetable.h"

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <utility>

DeviceTable::DeviceTable(QWidget* parent) : QTableWidget(parent)
{
    // After the view's own connection: the header's offset is the new one here.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DeviceTable::syncCellWidgets);
}

void DeviceTable::setCellWidgetFactory(QVector<int> columns, CellWidgetFactory factory)
{
    widgetColumns_ = std::move(columns);
    makeCellWidget_ = std::move(factory);
    syncCellWidgets();
}

void DeviceTable::setPendingChanges(std::function<void()> applyPending)
{
    applyPending_ = std::move(applyPending);
}

void DeviceTable::applyPendingChanges()
{
    if (applyPending_)
        applyPending_();
}

DeviceTable* DeviceTable::upToDate()
{
    applyPendingChanges();
    return this;
}

QTableWidget* DeviceTable::upToDate(QTableWidget* table)
{
    if (auto* deviceTable = qobject_cast<DeviceTable*>(table))
        deviceTable->applyPendingChanges();
    return table;
}

bool DeviceTable::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // As when the cell's widget is there: a cell widget takes no focus, so no editor.
    if (index.isValid() && widgetColumns_.contains(index.column()))
        return false;
    if (!index.isValid() || !(trigger == AllEditTriggers || (editTriggers() & trigger)))
        return QTableWidget::edit(index, trigger, event);
    // The pending changes may move the row. An editor opens only where the
    // user aimed: on a row that moved, typing would change a cell out of sight.
    // `index` may itself be persistent and follow the row; the row is noted first.
    const QPersistentModelIndex aimedAt(index);
    const int aimedRow = index.row();
    upToDate();
    if (!aimedAt.isValid() || aimedAt.row() != aimedRow)
        return false;
    return QTableWidget::edit(aimedAt, trigger, event);
}

void DeviceTable::rowsInserted(const QModelIndex& /*parent*/, int /*start*/, int /*end*/)
{
    // One layout pass for all rows inserted before control returns to the event loop.
    scheduleDelayedItemsLayout();
}

void DeviceTable::updateGeometries()
{
    QTableWidget::updateGeometries();
    syncCellWidgets(); // the viewport or the rows' heights may have changed
}

void DeviceTable::syncCellWidgets()
{
    // A hidden table shows no rows; it syncs again when it is shown.
    if (!makeCellWidget_ || widgetColumns_.isEmpty() || syncing_ || !isVisible())
        return;
    syncing_ = true;
    // Rows inserted since the last layout may have moved the scroll range and with it the view.
    executeDelayedItemsLayout();

    // The rows that show at least one line of pixels.
    const int rows = rowCount();
    int first = rows > 0 ? rowAt(0) : -1;
    int last = -1;
    if (first >= 0) {
        last = rowAt(viewport()->height() - 1);
        if (last < 0)
            last = rows - 1;
    }
    const auto inView = [first, last](int row) { return first >= 0 && row >= first && row <= last; };

    // A widget that holds the focus stays, as it would in a row of its own.
    const QWidget* focus = QApplication::focusWidget();
    const auto holdsFocus = [focus](const QWidget* cell) { return focus && cell && cell->isAncestorOf(focus); };
    const auto leftTheView = [&](const QPersistentModelIndex& index) {
        if (!index.isValid())
            return true; // its row is gone, and Qt took its widgets with it
        const int row = index.row();
        if (inView(row))
            return false;
        for (int column : widgetColumns_)
            if (holdsFocus(cellWidget(row, column)))
                return false;
        for (int column : widgetColumns_) {
            if (QWidget* cell = cellWidget(row, column)) {
                cell->hide(); // it stays where it stood until it is deleted
                removeCellWidget(row, column);
            }
        }
        return true;
    };
    rowsWithWidgets_.erase(
        std::remove_if(rowsWithWidgets_.begin(), rowsWithWidgets_.end(), leftTheView), rowsWithWidgets_.end());

    for (int row = first; first >= 0 && row <= last; ++row) {
        if (cellWidget(row, widgetColumns_.front()))
            continue;
        QVector<QWidget*> cells;
        for (int column : widgetColumns_) {
            QWidget* cell = makeCellWidget_(row, column);
            if (!cell)
                break;
            cells << cell;
        }
        if (cells.size() != widgetColumns_.size()) {
            qDeleteAll(cells);
            continue;
        }
        for (int i = 0; i < cells.size(); ++i)
            setCellWidget(row, widgetColumns_[i], cells[i]);
        rowsWithWidgets_ << QPersistentModelIndex(model()->index(row, widgetColumns_.front()));
    }
    syncing_ = false;
}
