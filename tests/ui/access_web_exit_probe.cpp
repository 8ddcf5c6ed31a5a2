// Started by access_web_exit_test: shows the device list window with one row,
// clicks its Access Web button and ends the event loop in the same callback,
// so the program exits while the web page is still being opened. The opening
// takes the milliseconds given as the first argument; it ends with an
// "opened" line. Runs on the in-memory fake platform: nothing is sent.

#include "ui/mainwindow.h"

#include "offline_channels.h"

#include <QApplication>
#include <QDesktopServices>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

// Qt's offscreen platform plugin never frees its screen and cursor.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// Stands in for the browser: takes its time, then says which page it opened.
class SlowBrowser : public QObject {
    Q_OBJECT
public:
    explicit SlowBrowser(int delayMs) : delayMs_(delayMs) { }
public slots:
    void open(const QUrl& url)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        std::printf("opened %s\n", url.toString().toUtf8().constData());
        std::fflush(stdout);
    }

private:
    int delayMs_;
};

} // namespace

int main(int argc, char** argv)
{
    installOfflinePlatformForProcess();
    QApplication app(argc, argv);
    const int delayMs = argc > 1 ? std::stoi(argv[1]) : 0;
    // Never destroyed: a worker that the program left running may still call it.
    static SlowBrowser* const browser = new SlowBrowser(delayMs);
    QDesktopServices::setUrlHandler(QStringLiteral("http"), browser, "open");

    auto* window = new mainwindow(nullptr);
    window->show();
    emit window->sigAddDeivce(QStringLiteral("AA:BB:CC:DD:EE:01"), QStringLiteral("10.64.5.7"),
        QStringLiteral("255.255.255.0"), QStringLiteral("10.64.5.1"), QStringLiteral("CAM"), 0);

    // The row's button appears once the report is applied and the row is in view.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [window, &app] {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Access Web")) {
                button->click();
                app.quit();
                return;
            }
        }
    });
    poll.start(5);
    // Ends a hang only.
    QTimer::singleShot(60000, &app, [&app] {
        std::puts("no Access Web button");
        app.exit(2);
    });

    const int code = app.exec();
    delete window;
    std::puts("main returns");
    std::fflush(stdout);
    return code;
}

#include "access_web_exit_probe.moc"
