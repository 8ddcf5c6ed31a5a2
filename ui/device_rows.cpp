/*
 * Row helpers for the device table: one comparison form for MAC texts, the row lookup that buttons
 * use through a stored key, and opening a device's address in the browser.
 */
#include "ui/device_rows.h"

#include "discovery/log.h"
#include "ui/devicecolumns.h"

#include <QDesktopServices>
#include <QTableWidget>
#include <QUrl>

QString normalizeMac(QString mac)
{
    // For example, "aa:bb-cc:01" becomes "AABBCC01".
    mac.remove(QLatin1Char(':'), Qt::CaseSensitive);
    mac.remove(QLatin1Char('-'), Qt::CaseSensitive);
    return mac.toUpper();
}

int rowOfButton(int key, QTableWidget* table)
{
    // Scans every row, because sorting moves rows while the key stays in the row's IP item.
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, devicecolumns::kIp)->data(Qt::UserRole).toInt() == key)
            return row;
    return -1;
}

void openDeviceWebPage(QString ip, QString madeWithIp)
{
    const QUrl url(QStringLiteral("http://") + ip, QUrl::TolerantMode);
    const bool opened = QDesktopServices::openUrl(url);
    CORVANEL_LOG_IN("operator ()", spdlog::level::info, "open {} {}", madeWithIp.toStdString(), opened);
}
