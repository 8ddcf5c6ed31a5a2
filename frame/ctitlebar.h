#pragma once

#include <QWidget>

namespace Ui {
class CTitleBar;
}

// The dark bar across the top of the window: the product title on the left,
// the stay-on-top pin, minimise, maximise/restore and close on the right.
// Minimise it does itself; the other requests go out as signals. Presses on
// the bar and its labels are left to the window, which moves itself.
class CTitleBar : public QWidget {
    Q_OBJECT

public:
    explicit CTitleBar(QWidget* parent = nullptr);
    ~CTitleBar() override;

signals:
    void sig_close();
    // true asks to maximise, false to restore.
    void sig_max(bool isMax);
    // true asks to keep the window above all others, false to stop doing so.
    void sig_top(bool top);

private slots:
    void on_btnClose_clicked();
    void on_btnMax_clicked();
    void on_btnMin_clicked();
    void on_btnMin_3_toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    Ui::CTitleBar* ui;
};
