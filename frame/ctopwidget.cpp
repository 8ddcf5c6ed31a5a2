/*
 * Builds the rounded panel: a vertical layout, without spacing or margins, holding the title bar
 * above the mainwindow page, and relays the title bar's three signals as its own.
 */
#include "frame/ctopwidget.h"

#include "frame/ctitlebar.h"
#include "ui/mainwindow.h"

#include <QVBoxLayout>

CTopWidget::CTopWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget{background-color:rgb(35,35,35);"
                                 "border-top-left-radius:10px;border-top-right-radius:10px;"
                                 "border-bottom-right-radius:10px;border-bottom-left-radius:10px;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* titleBar = new CTitleBar(this);
    // Signal-to-signal connections: each emission of the title bar re-emits the same signal here
    // with its argument.
    connect(titleBar, &CTitleBar::sig_close, this, &CTopWidget::sig_close);
    connect(titleBar, &CTitleBar::sig_max, this, &CTopWidget::sig_max);
    connect(titleBar, &CTitleBar::sig_top, this, &CTopWidget::sig_top);

    // Starts both UDP channels.
    mainPage = new mainwindow(this);

    layout->addWidget(titleBar);
    layout->addWidget(mainPage);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

CTopWidget::~CTopWidget() = default;
