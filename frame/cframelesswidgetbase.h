#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// A top-level window without a platform frame. A left press on any part of the
// window that does not take the press itself moves the window; a press on the
// band along its edges resizes it, and hovering over the band shows the
// matching resize cursor. The band disappears while the window is maximised.
// Subclasses supply the content.
class CFrameLessWidgetBase : public QWidget {
    Q_OBJECT

public:
    // Edge bits of edgeMaskAt and edgeMask.
    enum Edge { LeftEdge = 1, RightEdge = 2, TopEdge = 4, BottomEdge = 8 };

    explicit CFrameLessWidgetBase(QWidget* parent = nullptr);
    ~CFrameLessWidgetBase() override;

    // The edges whose band holds the position (window coordinates); 0 while maximised.
    int edgeMaskAt(int x, int y) const;
    // Sets the window's cursor for an edge mask, a new cursor on every call.
    void updateCursorShape(int mask);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

    int borderWidth = 5;
    bool resizable = true;
    bool dragging = false;
    bool resizing = false;
    int edgeMask = 0;
    QPoint dragOffset;
    QPoint pressGlobalPos;
    QRect startGeometry;

private:
    // Moves the window's frame to `topLeft`, keeping the widget's record of a
    // maximised or full-screen state that a move alone does not end.
    void moveKeepingWindowState(QPoint topLeft);
};
