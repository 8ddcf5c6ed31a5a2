// A row's Modify button and the write-back of a confirmed change.

#include "ui/ip_settings_change.h"

#include "dialogs/modifyipdialog.h"
#include "network/local_adapter.h"
#include "ui/device_rows.h"
#include "ui/devicecolumns.h"
#include "ui/devicetable.h"
#include "ui/mainwindow.h"

#include <QTableWidget>

#include <mutex>
#include <string>

namespace {

using namespace devicecolumns;

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The usual gateway of the computer's own subnet: its address with the last group set to 1.
std::string gatewayGuessedFrom(const std::string& localIp)
{
    const std::size_t lastDot = localIp.rfind('.');
    if (lastDot == std::string::npos)
        return localIp;
    return localIp.substr(0, lastDot + 1) + "1";
}

} // namespace

void onModifyClicked(mainwindow* window, int key, QTableWidget* rows)
{
    // The dialog shows the row as every report before the click left it.
    QTableWidget* table = DeviceTable::upToDate(rows);
    // The button lives only as long as its row, so this holds; a missing row must not open an empty dialog.
    const int row = rowOfButton(key, table);
    if (row == -1)
        return;

    auto* dialog = new modifyIPDialog(window);

    // Takes g_localNetMutex itself, and enumerates the adapters while none is known yet.
    const LocalNetInfo local = getLocalNetInfo();

    dialog->setMac(table->item(row, kMac)->text());
    dialog->setIp(table->item(row, kIp)->text());
    QString submask = table->item(row, kMask)->text();
    QString gateway = table->item(row, kGateway)->text();
    dialog->setName(table->item(row, kName)->text());

    {
        // One hold for both defaults, so no scan rewrites the globals halfway.
        const std::lock_guard<std::mutex> lock(g_localNetMutex);
        if (submask.isEmpty())
            submask = fromUtf8(g_localNetmask);
        if (gateway.isEmpty()) {
            // Kept for every later dialog, whatever becomes of this one.
            if (g_localGateway.empty())
                g_localGateway = gatewayGuessedFrom(local.ip);
            gateway = fromUtf8(g_localGateway);
        }
    }
    dialog->setSubmask(submask);
    dialog->setGateway(gateway);

    dialog->move(modifyDialogPosition(window->geometry(), dialog->rect()));
    dialog->show();

    // Direct: the row shows the new values before Confirm sends them. The row is found
    // again by MAC when the signal comes, since a Search or a sort may have moved it.
    // The dialog is the context: the connection ends with it.
    QObject::connect(
        dialog, &modifyIPDialog::setNetParam, dialog,
        [table](QString mac, QString ip, QString newSubmask, QString newGateway, QString name) {
            applyNetParam(table, mac, ip, newSubmask, newGateway, name);
        },
        Qt::DirectConnection);
}

void applyNetParam(QTableWidget* rows, QString mac, QString ip, QString submask, QString gateway, QString name)
{
    // A report that came before the change must not overwrite it later.
    QTableWidget* table = DeviceTable::upToDate(rows);
    const QString wanted = normalizeMac(mac);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (normalizeMac(table->item(row, kMac)->text()) != wanted)
            continue;
        // Texts only: the items keep the row key, alignment and conflict colour, and
        // the table keeps its order until the next new device sorts it.
        table->item(row, kIp)->setText(ip);
        table->item(row, kMask)->setText(submask);
        table->item(row, kGateway)->setText(gateway);
        table->item(row, kName)->setText(name);
        return;
    }
}
