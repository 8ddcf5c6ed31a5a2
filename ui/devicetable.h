#pragma once

#include <QTableWidget>

// The device table. A QTableWidget that, when rows are inserted, places its
// cell widgets once before the next paint rather than at every insertion:
// Qt moves every row button of the table for each new row, so a burst of
// replies would cost the square of the row count.
class DeviceTable : public QTableWidget {
    Q_OBJECT

public:
    explicit DeviceTable(QWidget* parent = nullptr);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
};
