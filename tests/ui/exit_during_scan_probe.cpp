// Started by exit_during_scan_test inside its namespace: opens the device list
// window, presses Search, and ends the program while the conflict scan of a
// whole /24 is still running on its detached thread.

#include "ui/mainwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

// Qt's offscreen platform plugin never frees its screen and cursor.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto* window = new mainwindow(nullptr);
    QTimer::singleShot(200, window, [window] {
        window->findChild<QPushButton*>(QStringLiteral("pushButton_14"))->click();
        std::puts("search pressed");
        std::fflush(stdout);
    });
    QTimer::singleShot(500, &app, &QApplication::quit);
    const int code = app.exec();
    delete window;
    std::puts("main returns");
    std::fflush(stdout);
    return code;
}
