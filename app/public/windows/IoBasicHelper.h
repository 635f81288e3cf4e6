#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Small screen helpers for the windows. Every place and size that comes back
// from the settings goes through them: a hand-edited or stale file must not
// put a window out of sight or make it huge.
class CIoBasicHelper
{
public:
    // The usable area of the default screen: without panels and docks.
    static QRect GetAvailableDesktopRect();
    // A top-left corner that lies on no screen becomes the top-left corner of
    // the default screen's available area; any other stays.
    static QPoint BoundedPosition(const QPoint& inPoint);
    // The size held within the limits and, with the window's frame around it,
    // no larger than the available area of the screen at inWhere (the default
    // screen when none); the minimum wins over the screen.
    static QSize BoundedSize(const QSize& inSize, const QPoint& inWhere, const QSize& inMinimum = QSize(0, 0),
                             const QSize& inMaximum = QSize(kLargestSide, kLargestSide),
                             const QMargins& inFrame = QMargins());
    // Where a window's frame of inFrameSize goes when its top-left corner was
    // kept as inCorner: a corner on no screen becomes the top-left corner of
    // the default screen's available area (BoundedPosition); then the frame is
    // moved inside the available area of that screen, its top-left corner
    // first when it is larger, so that its title bar is always in reach.
    static QPoint BoundedFramePosition(const QPoint& inCorner, const QSize& inFrameSize);
    // The frame the window manager put around a top-level window; none until
    // the window has been mapped.
    static QMargins FrameMargins(const QWidget* inWindow);
    // Places a window with its centre over its parent's window, inside the
    // available area of that screen; a window without parent stays.
    static void CentreOverParent(QWidget* ioWindow);

private:
    static constexpr int kLargestSide = 16777215; // the toolkit's own limit
};
