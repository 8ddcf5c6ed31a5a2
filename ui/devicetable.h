#pragma once

#include <QPersistentModelIndex>
#include <QTableWidget>
#include <QVector>

#include <functional>

// The device table. A QTableWidget whose button columns have cell widgets
// only in the rows that can be seen: every cell widget is a child of the
// viewport and an entry Qt visits on each layout pass and sort, so with
// thousands of rows, widgets in every row would cost in proportion to the
// rows on every change. A row gets its widgets when it comes into view and
// gives them up when it leaves; a row out of view is not painted, so what is
// drawn is the same as with widgets in every row.
class DeviceTable : public QTableWidget {
    Q_OBJECT

public:
    // Makes the widget of `column` in `row`, or nullptr while the row is not complete.
    using CellWidgetFactory = std::function<QWidget*(int row, int column)>;

    explicit DeviceTable(QWidget* parent = nullptr);

    void setCellWidgetFactory(QVector<int> columns, CellWidgetFactory factory);

    // Changes that have reached the window but are not in the rows yet
    // (device reports that wait for a later pass of the event loop).
    void setPendingChanges(std::function<void()> applyPending);
    // The way to the rows for whatever reads or changes them: the table with
    // the pending changes applied, as applying each on arrival would have
    // left it. Any other table is returned as it is.
    DeviceTable* upToDate();
    static QTableWidget* upToDate(QTableWidget* table);

    // Gives the rows in view their cell widgets and takes them from the rows
    // that have left it. Runs by itself on scrolling, resizing and layout;
    // whoever completes a row calls it before the event loop paints.
    void syncCellWidgets();

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void updateGeometries() override;
    // No editor in a widget column: its cells have no item, and an editor
    // there would stand in for the row's widget. Elsewhere the pending
    // changes are applied first, and the editor opens only when the cell's
    // row has not moved.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    void applyPendingChanges();

    QVector<int> widgetColumns_;
    CellWidgetFactory makeCellWidget_;
    std::function<void()> applyPending_;
    // The rows that hold cell widgets, in the first widget column.
    QVector<QPersistentModelIndex> rowsWithWidgets_;
    bool syncing_ = false;
};
