#pragma once

#include <QTableWidgetItem>

#include <array>

// The IP cell of a device row: sorts dotted quads by their numbers, so that
// 10.0.0.9 comes before 10.0.0.10; other texts by plain text comparison.
class IpAddressItem : public QTableWidgetItem {
public:
    explicit IpAddressItem(const QString& text);
    ~IpAddressItem() override;

    void setData(int role, const QVariant& value) override;
    bool operator<(const QTableWidgetItem& other) const override;

private:
    // The text split at its dots, each part read as a decimal number.
    struct Parts {
        bool fourParts = false;
        std::array<int, 4> value {};
        std::array<bool, 4> isNumber {};
    };
    static Parts partsOf(const QString& text);

    // Read once per change of the text: a sort compares each item many times.
    Parts parts_;
};
