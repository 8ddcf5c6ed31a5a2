#include "app/brenvolt.h"

#include "ui_brenvolt.h"

#include "app/window_placement.h"
#include "discovery/log.h"
#include "frame/ctopwidget.h"
#include "frame/window_frame.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kShadowMargin = 4;
constexpr qreal kShadowBlur = 4.0;
// Measured when there is no screen to measure, so the window still opens at a sensible size.
constexpr QSize kNoScreenSize(1920, 1080);

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : kNoScreenSize;
}
} // namespace

Brenvolt::Brenvolt(QWidget* parent) : CFrameLessWidgetBase(parent), ui(new Ui::Brenvolt)
{
    ui->setupUi(this);
    // What a taskbar and a window switcher show for the window, without an
    // installed desktop entry.
    setWindowIcon(QIcon(QStringLiteral(":/corvanel.png")));
    setAttribute(Qt::WA_TranslucentBackground);
    layout = new QVBoxLayout(this);
    topWidget = new CTopWidget(this);

    // Edge resizes never make the window smaller than its first size.
    const QSize screen = primaryScreenSize();
    const WindowPlacement placement = windowPlacementFor(screen);
    resize(placement.size);
    setMinimumSize(placement.size);
    move(placement.topLeft);
    LOG_INFO("{}X{} -> {}X{}", screen.width(), screen.height(), placement.size.width(), placement.size.height());

    layout->addWidget(topWidget);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    setLayout(layout);

    shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(125, 125, 125, 255));
    shadow->setBlurRadius(kShadowBlur);
    topWidget->setGraphicsEffect(shadow);

    connect(topWidget, &CTopWidget::sig_close, this, &Brenvolt::onClose);
    // Queued: the title bar finishes its click before the window changes state.
    connect(topWidget, &CTopWidget::sig_max, this, &Brenvolt::onDoMax, Qt::QueuedConnection);
    connect(topWidget, &CTopWidget::sig_top, this, &Brenvolt::on_winTopChange, Qt::QueuedConnection);
}

Brenvolt::~Brenvolt()
{
    delete ui;
}

void Brenvolt::on_winTopChange(bool top)
{
    frame::setStayOnTop(this, top);
}

void Brenvolt::onClose()
{
    close();
}

void Brenvolt::onDoMax(bool isMax)
{
    if (isMax) {
        shadow->setBlurRadius(0);
        showMaximized();
        layout->setContentsMargins(0, 0, 0, 0);
    } else {
        shadow->setBlurRadius(kShadowBlur);
        showNormal();
        layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    }
    qDebug() << "isMax" << isMax;
}
