#pragma once

#include <QString>

class QTableWidget;

// The comparison form of a MAC text: ':' and '-' removed, upper case.
QString normalizeMac(QString mac);

// The current row whose IP item holds `key` in Qt::UserRole, or -1.
int rowOfButton(int key, QTableWidget* table);

// Opens "http://" + ip in the default browser; runs on a worker thread that
// the window waits for before it goes.
void openDeviceWebPage(QString ip, QString madeWithIp);
