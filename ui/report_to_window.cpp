#include "discovery/report_to_window.h"

#include "ui/mainwindow.h"

#include <mutex>

namespace {

// Texts end at their first NUL, which a JSON string may carry escaped.
QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

} // namespace

bool windowPresent()
{
    const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
    return !g_mainWindow.isNull();
}

void reportToWindow(const DeviceReport& report)
{
    // Held from the test to the end of the emit, so the window cannot go in between;
    // the emit only posts the report to the GUI thread.
    const std::lock_guard<std::mutex> lock(g_mainWindowMutex);
    if (mainwindow* window = g_mainWindow.data())
        emit window->sigAddDeivce(toQString(report.mac), toQString(report.ip), toQString(report.submask),
            toQString(report.gateway), toQString(report.name), report.channel);
}
