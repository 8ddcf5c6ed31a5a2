#include "ui/devicetable.h"

DeviceTable::DeviceTable(QWidget* parent) : QTableWidget(parent) { }

void DeviceTable::rowsInserted(const QModelIndex& /*parent*/, int /*start*/, int /*end*/)
{
    // One layout pass for all rows inserted before control returns to the event loop.
    scheduleDelayedItemsLayout();
}
