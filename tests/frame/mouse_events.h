/*
 * Helpers that build mouse and hover events at a widget-local point and deliver them at once. The
 * mouse helpers report whether the event ended up accepted.
 */
#pragma once

#include <QApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWidget>

// Synthetic pointer events, delivered through QApplication so that a press the
// receiver leaves unaccepted travels up to its parents as a real one does.
namespace mouse {

// The window position is derived through the global point, so it stays correct when the target is
// a child whose local origin differs from the window's.
inline bool send(QWidget* target, QEvent::Type type, QPoint localPos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPoint globalPos = target->mapToGlobal(localPos);
    const QPoint windowPos = target->window()->mapFromGlobal(globalPos);
    QMouseEvent event(type, localPos, windowPos, globalPos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

inline bool press(QWidget* target, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // For a press, the held buttons are the same as the pressed one.
    return send(target, QEvent::MouseButtonPress, pos, button, button);
}

inline bool release(QWidget* target, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // A release reports no buttons still held.
    return send(target, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

inline bool move(QWidget* target, QPoint pos, Qt::MouseButtons held = Qt::LeftButton)
{
    // A move has no triggering button; the held set defaults to left, so a bare move continues a
    // left drag.
    return send(target, QEvent::MouseMove, pos, Qt::NoButton, held);
}

inline bool doubleClick(QWidget* target, QPoint pos)
{
    return send(target, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
}

inline void hover(QWidget* target, QPoint pos)
{
    // The new and old positions are both set to pos; the result is not reported.
    QHoverEvent event(QEvent::HoverMove, pos, pos);
    QApplication::sendEvent(target, &event);
}

} // namespace mouse
