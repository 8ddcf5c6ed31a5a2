#pragma once

#include <QTableWidgetItem>

// The IP cell of a device row: sorts dotted quads by their numbers, so that
// 10.0.0.9 comes before 10.0.0.10; other texts by plain text comparison.
class IpAddressItem : public QTableWidgetItem {
public:
    explicit IpAddressItem(const QString& text);
    ~IpAddressItem() override;

    bool operator<(const QTableWidgetItem& other) const override;
};
