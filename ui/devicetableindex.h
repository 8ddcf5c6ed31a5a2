#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

class QTableWidget;
class QTableWidgetItem;
class IpAddressItem;

// Keeps what the device table is asked for on every report cheap to answer:
// the row that shows a MAC address (by its comparison form), and the order a
// stable sort by IP after each new row gives, without sorting per row. It
// follows every change of the table's model, whoever makes it, so that its
// answers always equal a walk over the table and a sort after each new row.
//
// The order: a sort by IP after each new row puts a row whose IP changed since
// the last sort among the rows of its new address by where it stood, that is
// by its old place. While every IP is a dotted quad (a strict order), each IP
// item records its place as the numbers it was sorted with and a tie-breaker;
// a new row settles the rows that changed into places of their own (before the
// rows of their new address when they came from a lower one, after them when
// from a higher one) and takes the place after every equal address. New rows
// of a run of reports are appended, and one sort by these places at its end
// puts every row where the sorts one by one would have.
class DeviceTableIndex : public QObject {
    Q_OBJECT

public:
    DeviceTableIndex(QTableWidget* table, int macColumn, int ipColumn);

    // The first row whose MAC cell has this comparison form, or -1.
    int rowOfMac(const QString& normalizedMac) const;

    // Whether a new row with `ip` can be placed by the recorded places: every
    // IP cell and `ip` hold dotted quads, and the places are known.
    bool canPlace(const QString& ip) const;
    // The row at which a new row with `ip` stands after a stable sort, when
    // the table stands in its order and no row has changed its address since
    // the last sort; -1 otherwise. Only when canPlace(ip).
    int insertPosition(const QString& ip) const;
    // Settles the rows whose address changed into their places for the sort
    // that a new row brings; the table then waits for restoreOrder(). Only when canPlace.
    void settleMovedRows();

    // Brackets a row insertion made by the window; the new row is registered
    // at the end and, when placed, takes the place after every equal address.
    void beginInsert();
    void endInsert(int row, bool placed);
    // Sorts the table by the recorded places when rows wait for it; true when it did.
    bool restoreOrder();
    // Whether rows wait for restoreOrder().
    bool orderPending() const { return orderPending_; }
    // After a sort by the IP texts: each row's place is where it now stands.
    void tableSorted();

private:
    void rebuild();
    void add(QTableWidgetItem* macItem);
    void remove(QTableWidgetItem* macItem);
    void onDataChanged(int firstRow, int lastRow, int firstColumn, int lastColumn, const QVector<int>& roles);
    void onRowsAboutToBeRemoved(int first, int last);
    void ipChanged(int row);
    void reseatItems();
    // Forgets the places; the next new row sorts the table by its texts.
    void forgetPlaces();
    void countOddAddresses();
    IpAddressItem* ipItem(int row) const;
    // Whether `a` comes before `b` in the table's order, where they may not stand yet.
    bool comesBefore(const QTableWidgetItem* a, const QTableWidgetItem* b) const;

    QTableWidget* table_;
    int macColumn_;
    int ipColumn_;
    bool inserting_ = false;
    bool sorting_ = false;
    // Every IP item's place describes the table's order.
    bool placesKnown_ = true;
    // Rows were appended or settled; the table is out of its order until restoreOrder().
    bool orderPending_ = false;
    int oddAddresses_ = 0; // IP cells that hold no dotted quad
    QVector<IpAddressItem*> movedRows_; // whose numbers differ from their place's
    qint64 lowestTie_ = 0;
    qint64 highestTie_ = 0;
    QHash<QString, QVector<QTableWidgetItem*>> itemsByMac_;
    QHash<QTableWidgetItem*, QString> macOfItem_;
};

// Whether `text` is four dot-separated parts that each convert to an int.
bool isDottedQuadOfNumbers(const QString& text);
