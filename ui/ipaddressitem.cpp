#include "ui/ipaddressitem.h"

#include <QStringView>

namespace {

constexpr QChar kDot = QLatin1Char('.');

bool hasFourParts(QStringView text)
{
    return text.count(kDot) == 3;
}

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

IpAddressItem::IpAddressItem(const QString& text) : QTableWidgetItem(text) { }

IpAddressItem::~IpAddressItem() = default;

// Sorting calls this for every comparison, so the texts are read in place
// (views and Qt's stack-buffered conversion), never split into new strings.
bool IpAddressItem::operator<(const QTableWidgetItem& other) const
{
    const QString a = text();
    const QString b = other.text();
    if (!hasFourParts(a) || !hasFourParts(b))
        return a < b;

    QStringView restA(a);
    QStringView restB(b);
    for (int i = 0; i < 4; ++i) {
        bool okA = false;
        bool okB = false;
        const int partA = takePart(restA).toInt(&okA, 10);
        const int partB = takePart(restB).toInt(&okB, 10);
        if (!okA || !okB)
            return a < b;
        if (partA != partB)
            return partA < partB;
    }
    return false;
}
