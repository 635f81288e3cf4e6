#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

class QWidget;

// Puts a top-level window at the place kept for it and keeps it on the
// screen. The place is the top-left corner of the window's frame, as x() and
// y() give it, so that what is saved is what is restored. The window
// manager's frame is known only once the window is mapped: until then the
// place is applied without it, and it is applied again with the real frame
// when the window is first exposed.
class CWindowPlacement : public QObject
{
    Q_OBJECT
public:
    // Sizes the window to inSize (when valid) and places its frame's corner
    // at inCorner, both held to the available area of the screen.
    static void Place(QWidget* ioWindow, const QPoint& inCorner, const QSize& inSize = QSize());
    // Whether the window still waits to be placed with its real frame.
    static bool IsPending(const QWidget* inWindow);

    bool eventFilter(QObject* inObject, QEvent* inEvent) override;

private:
    CWindowPlacement(QWidget* ioWindow, const QPoint& inCorner);
    void apply();
    void watchNativeWindow();

    QWidget* mWindow;
    QPoint mCorner;
};
