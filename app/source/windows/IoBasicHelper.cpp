/*
 * Keeps window positions and sizes inside the usable desktop area. It picks the screen under a
 * given point, falls back to the primary screen, and when there is no screen at all uses a fixed
 * 1024x768 rectangle. Positions and sizes are clamped edge by edge so that the top-left corner and
 * the minimum size win over the screen.
 */
#include "IoBasicHelper.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// The screen under the point if there is one, otherwise the primary screen's usable area.
QRect AvailableAt(const QPoint& inWhere)
{
    if (const QScreen* screen = QGuiApplication::screenAt(inWhere))
        return screen->availableGeometry();
    return CIoBasicHelper::GetAvailableDesktopRect();
}

} // namespace

QRect CIoBasicHelper::GetAvailableDesktopRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// A point on no screen is moved to the primary area's top-left corner, not clamped to the nearest
// edge.
QPoint CIoBasicHelper::BoundedPosition(const QPoint& inPoint)
{
    if (QGuiApplication::screenAt(inPoint) != nullptr)
        return inPoint;
    return GetAvailableDesktopRect().topLeft();
}

// Each side is the smallest of the request, the maximum and the screen minus the frame, then
// raised to the minimum. For example, a width of 1500 with maximum 1200 on a 1904-pixel screen
// gives 1200, and a minimum of 912 leaves it at 1200.
QSize CIoBasicHelper::BoundedSize(const QSize& inSize, const QPoint& inWhere, const QSize& inMinimum,
                                  const QSize& inMaximum, const QMargins& inFrame)
{
    const QSize screen = AvailableAt(inWhere).size().shrunkBy(inFrame);
    const int width = std::max(inMinimum.width(), std::min({inSize.width(), inMaximum.width(), screen.width()}));
    const int height = std::max(inMinimum.height(), std::min({inSize.height(), inMaximum.height(), screen.height()}));
    return QSize(width, height);
}

QPoint CIoBasicHelper::BoundedFramePosition(const QPoint& inCorner, const QSize& inFrameSize)
{
    const QPoint corner = BoundedPosition(inCorner);
    const QRect area = AvailableAt(corner);
    // Right and bottom edges first, so that the top-left corner wins.
    const int x = std::max(area.left(), std::min(corner.x(), area.right() - inFrameSize.width() + 1));
    // With area right 1919, an 800-wide frame and x 1500, x becomes min(1500, 1120) = 1120.
    const int y = std::max(area.top(), std::min(corner.y(), area.bottom() - inFrameSize.height() + 1));
    return QPoint(x, y);
}

QMargins CIoBasicHelper::FrameMargins(const QWidget* inWindow)
{
    // Once mapped, the window system's own margins: the widget's copy of
    // them is brought up to date only when the window next moves.
    if (const QWindow* native = inWindow->windowHandle(); native != nullptr && native->isExposed())
        return native->frameMargins();
    // The fallback margins are the offsets between the frame rectangle and the client rectangle.
    const QRect frame = inWindow->frameGeometry();
    const QRect inside = inWindow->geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                    frame.bottom() - inside.bottom());
}

// Centres over the parent's top-level frame and does nothing for a window without a parent.
void CIoBasicHelper::CentreOverParent(QWidget* ioWindow)
{
    const QWidget* parent = ioWindow->parentWidget();
    if (parent == nullptr)
        return;
    const QRect over = parent->window()->frameGeometry();
    const QRect area = AvailableAt(over.center());
    QPoint corner = over.center() - ioWindow->rect().center();
    // Kept inside the area, its top-left corner first.
    corner.setX(std::max(area.left(), std::min(corner.x(), area.right() - ioWindow->width() + 1)));
    corner.setY(std::max(area.top(), std::min(corner.y(), area.bottom() - ioWindow->height() + 1)));
    ioWindow->move(corner);
}
