#pragma once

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
    // The size held within the limits and no larger than the available area
    // of the screen at inWhere (the default screen when none); the minimum
    // wins over the screen.
    static QSize BoundedSize(const QSize& inSize, const QPoint& inWhere, const QSize& inMinimum = QSize(0, 0),
                             const QSize& inMaximum = QSize(kLargestSide, kLargestSide));
    // Places a window with its centre over its parent's window, inside the
    // available area of that screen; a window without parent stays.
    static void CentreOverParent(QWidget* ioWindow);

private:
    static constexpr int kLargestSide = 16777215; // the toolkit's own limit
};
