#include "ui/rowbuttoncell.h"

#include <QPushButton>
#include <QStyle>

namespace {

// Where a stretch, an item of `size` and a stretch put the item in `space`
// after the layout margins: the first stretch gets the larger half; an item
// that does not fit starts at the margin.
int centredStart(int space, int before, int after, int size)
{
    const int extra = space - before - after - size;
    return before + (extra > 0 ? (extra + 1) / 2 : 0);
}

} // namespace

RowButtonCell::RowButtonCell(QPushButton* button) : button_(button)
{
    button->setParent(this);
}

void RowButtonCell::resizeEvent(QResizeEvent* /*event*/)
{
    const QStyle* s = style();
    const int left = s->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this);
    const int right = s->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this);
    const int top = s->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, this);
    const int bottom = s->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this);
    const QSize size = button_->size();
    button_->move(centredStart(width(), left, right, size.width()), centredStart(height(), top, bottom, size.height()));
}
