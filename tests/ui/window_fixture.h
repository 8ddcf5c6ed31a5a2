#pragma once

// Helpers for tests of the device list window. The window starts the two
// process-wide UDP channels, which live until process exit; so the fake
// platform they run on lives as long (processPlatform()).

#include "ui/mainwindow.h"

#include "fake_platform.h"
#include "wait_for.h"

#include <QPushButton>
#include <QString>
#include <QTableWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace uitest {

// The fake platform of this test process, installed on first use and never
// removed. Configure it before the window is built.
fake::FakePlatform& processPlatform();
// One adapter named by the word for Ethernet with 10.9.0.5/24.
void addEthernetAdapter(fake::FakePlatform& os, const std::string& address = "10.9.0.5", int prefix = 24);

// The text of an empty cell or field.
inline const QString kNoText;
// A UTF-8 text as a QString.
QString q(const std::string& text);
// True when the item's text is painted in the conflict red.
bool isRed(const QTableWidgetItem* item);
// How many datagrams the process's fake platform has sent to `port`.
int sentTo(std::uint16_t port);

// True once the receive threads of both channels wait for datagrams on the
// process's fake platform. Each writes its start line when it begins, at a
// time of its own; from here on neither writes unless a datagram comes.
bool receiveThreadsWaiting();

// Applies the device reports that wait for a later pass of the event loop.
void applyWaitingReports(mainwindow* window);

// The window and its widgets.
struct Window {
    std::unique_ptr<mainwindow> window;
    QTableWidget* table = nullptr;
    QPushButton* deviceCounter = nullptr;
    QPushButton* conflictCounter = nullptr;
    QPushButton* search = nullptr;

    enum class Platform { Fake, Real };
    // Builds and shows the window: on the process's fake platform, or on the
    // real one (only inside a test namespace).
    explicit Window(bool show = true, Platform platform = Platform::Fake);
    ~Window();

    // A device report, as a receive handler would emit it; handled before this returns.
    void report(const QString& mac, const QString& ip, const QString& submask, const QString& gateway,
        const QString& name, int channel);
    QString text(int row, int column) const;
    QStringList column(int column) const;
    QList<int> keys() const;
    // The push button in a row's cell widget (column 5 Modify, 6 Access Web),
    // after scrolling the row into view as a user would: only the rows in view
    // hold their buttons.
    QPushButton* button(int row, int column) const;
    // The first and last row that show at least one line of pixels; {0, -1} when none.
    std::pair<int, int> rowsInView() const;
    int rowOfMac(const QString& mac) const;
};

} // namespace uitest
