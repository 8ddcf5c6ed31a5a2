/*
 * Title bar whose buttons, connected by name when setupUi runs, become close, maximise and
 * stay-on-top signals; only minimise acts on the window itself. Presses are ignored so they reach
 * the parent window, and a double click goes through the maximise handler.
 */
#include "frame/ctitlebar.h"

#include "ui_ctitlebar.h"

#include <QIcon>
#include <QMouseEvent>

CTitleBar::CTitleBar(QWidget* parent) : QWidget(parent), ui(new Ui::CTitleBar)
{
    ui->setupUi(this);
    // Fixed at 50 pixels so the surrounding layout cannot stretch the bar.
    setFixedHeight(50);
    setAttribute(Qt::WA_StyledBackground);
    ui->label->setText(tr("Corvanel") + QStringLiteral(" ") + QStringLiteral("v0.0.9"));
}

CTitleBar::~CTitleBar()
{
    delete ui;
}

void CTitleBar::on_btnClose_clicked()
{
    emit sig_close();
}

void CTitleBar::on_btnMax_clicked()
{
    // The state at the click: the window switches later, through a queued connection.
    if (window()->isMaximized()) {
        emit sig_max(false);
        ui->btnMax->setIcon(QIcon(QStringLiteral(":/image/titlebar/normal.svg")));
        ui->btnMax->setIconSize(QSize(32, 32));
    } else {
        emit sig_max(true);
        ui->btnMax->setIcon(QIcon(QStringLiteral(":/image/titlebar/max.svg")));
        ui->btnMax->setIconSize(QSize(25, 25));
    }
}

void CTitleBar::on_btnMin_clicked()
{
    window()->showMinimized();
}

void CTitleBar::on_btnMin_3_toggled(bool checked)
{
    ui->btnMin_3->setIcon(QIcon(
        checked ? QStringLiteral(":/image/our/pushpin-2-fill.png") : QStringLiteral(":/image/our/pushpin-line.png")));
    emit sig_top(checked);
}

void CTitleBar::mousePressEvent(QMouseEvent* e)
{
    // Left to the top-level window, which moves the window from here.
    e->ignore();
}

// Acts only while the maximise button is visible; emitting its clicked signal runs
// on_btnMax_clicked, so the icon and sig_max follow the same path as a click.
void CTitleBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    Q_UNUSED(e)
    if (ui->btnMax->isVisible())
        emit ui->btnMax->clicked(false);
}
