#pragma once

#include <QTableWidgetItem>

#include <array>
#include <typeinfo>

// The IP cell of a device row: sorts dotted quads by their numbers, so that
// 10.0.0.9 comes before 10.0.0.10; other texts by plain text comparison.
class IpAddressItem final : public QTableWidgetItem {
public:
    explicit IpAddressItem(const QString& text);
    ~IpAddressItem() override;

    // `item` as an IpAddressItem, or nullptr. By its exact type, which is far
    // cheaper than a dynamic_cast: a sort asks this on every comparison.
    static const IpAddressItem* from(const QTableWidgetItem* item)
    {
        return item && typeid(*item) == typeid(IpAddressItem) ? static_cast<const IpAddressItem*>(item) : nullptr;
    }
    static IpAddressItem* from(QTableWidgetItem* item)
    {
        return const_cast<IpAddressItem*>(from(static_cast<const QTableWidgetItem*>(item)));
    }

    void setData(int role, const QVariant& value) override;
    bool operator<(const QTableWidgetItem& other) const override;

    // Whether the text is four dot-separated decimal numbers: then the order
    // among such items is the order of numbers(), part by part.
    bool isDottedQuad() const;
    const std::array<int, 4>& numbers() const { return parts_.value; }

    // Where the row stands in the table's order, kept by DeviceTableIndex:
    // the numbers its IP had when the row took that place, and a tie-breaker
    // among equal numbers.
    struct Place {
        std::array<int, 4> numbers {};
        qint64 tie = 0;
        bool operator<(const Place& other) const
        {
            return numbers != other.numbers ? numbers < other.numbers : tie < other.tie;
        }
    };
    Place place;
    bool odd = false; // counted by the index as no dotted quad
    bool moved = false; // its numbers changed since it took its place

    // While one lives, operator< compares places instead of texts, so that
    // the table's own sort puts the rows back in the order their places record.
    class OrderByPlace {
    public:
        OrderByPlace() { byPlace_ = true; }
        ~OrderByPlace() { byPlace_ = false; }
        OrderByPlace(const OrderByPlace&) = delete;
        OrderByPlace& operator=(const OrderByPlace&) = delete;
    };

private:
    static inline bool byPlace_ = false; // GUI thread only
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
