#pragma once

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <mutex>

namespace uitest {

// Catches the URLs that the desktop services would hand to a browser. Called
// on the thread that opens the URL.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    QStringList urls() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return urls_;
    }
    // How many URLs were opened on the GUI thread, which must not wait for a browser.
    int openedOnGuiThread() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return onGuiThread_;
    }
public slots:
    void open(const QUrl& url)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        urls_ << url.toString();
        onGuiThread_ += QThread::currentThread() == QCoreApplication::instance()->thread();
    }

private:
    mutable std::mutex mutex_;
    QStringList urls_;
    int onGuiThread_ = 0;
};

} // namespace uitest
