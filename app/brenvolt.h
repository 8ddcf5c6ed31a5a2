#pragma once

#include "frame/cframelesswidgetbase.h"

class CTopWidget;
class QGraphicsDropShadowEffect;
class QVBoxLayout;

namespace Ui {
class Brenvolt;
}

// The program's only top-level window: frameless and resizable, with a
// transparent background, holding the rounded container inside a 4-pixel
// margin in which the container's drop shadow is drawn. It sizes itself from
// the primary screen and carries out the container's close, maximise or
// restore and stay-on-top requests.
class Brenvolt : public CFrameLessWidgetBase {
    Q_OBJECT

public:
    explicit Brenvolt(QWidget* parent = nullptr);
    ~Brenvolt() override;

public slots:
    void on_winTopChange(bool top);

private slots:
    void onClose();
    void onDoMax(bool isMax);

private:
    QVBoxLayout* layout = nullptr;
    CTopWidget* topWidget = nullptr;
    QGraphicsDropShadowEffect* shadow = nullptr;
    Ui::Brenvolt* ui;
};
