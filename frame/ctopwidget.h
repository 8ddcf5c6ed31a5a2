#pragma once

#include <QWidget>

class mainwindow;

// The rounded dark panel inside the top-level window: the title bar above the
// device list window. It forwards the title bar's requests as its own
// signals, so the window connects to the container only.
class CTopWidget : public QWidget {
    Q_OBJECT

public:
    explicit CTopWidget(QWidget* parent = nullptr);
    ~CTopWidget() override;

signals:
    void sig_close();
    void sig_max(bool isMax);
    void sig_top(bool top);

private:
    mainwindow* mainPage = nullptr;
};
