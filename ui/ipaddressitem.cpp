#include "ui/ipaddressitem.h"

#include <QStringView>

namespace {

constexpr QChar kDot = QLatin1Char('.');

// Cuts the next part (up to the next dot or the end) off the front of `rest`.
QStringView takePart(QStringView& rest)
{
    const qsizetype dot = rest.indexOf(kDot);
    if (dot < 0) {
        const QStringView part = rest;
        rest = QStringView();
        return part;
    }
    const QStringView part = rest.left(dot);
    rest = rest.mid(dot + 1);
    return part;
}

} // namespace

IpAddressItem::Parts IpAddressItem::partsOf(const QString& text)
{
    Parts parts;
    parts.fourParts = QStringView(text).count(kDot) == 3;
    if (!parts.fourParts)
        return parts;
    QStringView rest(text);
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        parts.value[i] = takePart(rest).toInt(&ok, 10);
        parts.isNumber[i] = ok;
    }
    return parts;
}

IpAddressItem::IpAddressItem(const QString& text) : QTableWidgetItem(text), parts_(partsOf(text)) { }

IpAddressItem::~IpAddressItem() = default;

void IpAddressItem::setData(int role, const QVariant& value)
{
    // Before the model hears of the change: whoever it tells compares the new text.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        parts_ = partsOf(value.toString());
    QTableWidgetItem::setData(role, value);
}

// Part by part: the first part that differs decides, as long as it and
// every part before it are numbers on both sides; otherwise the texts do.
bool IpAddressItem::operator<(const QTableWidgetItem& other) const
{
    const IpAddressItem* otherIp = from(&other);
    if (byPlace_ && otherIp)
        return place < otherIp->place;
    const Parts b = otherIp ? otherIp->parts_ : partsOf(other.text());
    const Parts& a = parts_;
    if (a.fourParts && b.fourParts) {
        for (int i = 0; i < 4; ++i) {
            if (!a.isNumber[i] || !b.isNumber[i])
                break;
            if (a.value[i] != b.value[i])
                return a.value[i] < b.value[i];
            if (i == 3)
                return false;
        }
    }
    return text() < other.text();
}

bool IpAddressItem::isDottedQuad() const
{
    return parts_.fourParts && parts_.isNumber[0] && parts_.isNumber[1] && parts_.isNumber[2] && parts_.isNumber[3];
}
