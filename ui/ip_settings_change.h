#pragma once

#include <QString>

class mainwindow;
class QTableWidget;

// A row's Modify button: opens the dialog for the row that holds `key`.
void onModifyClicked(mainwindow* window, int key, QTableWidget* table);

// Writes a confirmed change into the row that shows `mac`; nothing when none does.
void applyNetParam(QTableWidget* table, QString mac, QString ip, QString submask, QString gateway, QString name);
