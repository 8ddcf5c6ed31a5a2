#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

class QTableWidget;
class QTableWidgetItem;

// Keeps what the device table is asked for on every report cheap to answer:
// the row that shows a MAC address (by its comparison form), and where a new
// IP address goes so that the table stays sorted. It follows every change of
// the table's model, whoever makes it, so that its answers always equal a
// walk over the table.
class DeviceTableIndex : public QObject {
    Q_OBJECT

public:
    DeviceTableIndex(QTableWidget* table, int macColumn, int ipColumn);

    // The first row whose MAC cell has this comparison form, or -1.
    int rowOfMac(const QString& normalizedMac) const;

    // The row at which a new row with `ip` stands after a stable sort by IP,
    // when that can be known without sorting: every IP cell holds a dotted
    // quad of numbers (so the order is a strict weak order) and the table is
    // known to be in that order. -1 otherwise.
    int sortedInsertPosition(const QString& ip) const;

    // Brackets a row insertion made by the window; the new row is registered at the end.
    void beginInsert();
    void endInsert(int row);
    // After a full sort: the table is in order again if every IP is a dotted quad.
    void tableSorted();

private:
    void rebuild();
    void add(QTableWidgetItem* macItem);
    void remove(QTableWidgetItem* macItem);
    void onDataChanged(int firstRow, int lastRow, int firstColumn, int lastColumn, const QVector<int>& roles);
    void onRowsAboutToBeRemoved(int first, int last);
    bool allIpsAreDottedQuads() const;

    QTableWidget* table_;
    int macColumn_;
    int ipColumn_;
    bool inserting_ = false;
    // The IP column is in ascending order and holds only dotted quads of numbers.
    bool ordered_ = true;
    QHash<QString, QVector<QTableWidgetItem*>> itemsByMac_;
    QHash<QTableWidgetItem*, QString> macOfItem_;
};

// Whether `text` is four dot-separated parts that each convert to an int.
bool isDottedQuadOfNumbers(const QString& text);
