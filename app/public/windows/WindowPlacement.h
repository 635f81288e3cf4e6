#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

class QWidget;

// Puts a top-level window at the place kept for it and keeps it on the
// screen. The place is the top-left corner of the window's frame, as x() and
// y() give it, so that what is saved is what is restored. The window manager
// is asked to put the frame's corner there, so the place holds even when the
// frame is not known here yet; the frame's size is known only once the window
// is mapped, and then the window is held to the screen with it once more.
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
