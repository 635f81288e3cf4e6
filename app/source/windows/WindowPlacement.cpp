#include "WindowPlacement.h"

#include "IoBasicHelper.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool IsMapped(const QWidget* inWindow)
{
    const QWindow* native = inWindow->windowHandle();
    return native != nullptr && native->isExposed();
}

} // namespace

CWindowPlacement::CWindowPlacement(QWidget* ioWindow, const QPoint& inCorner)
    : QObject(ioWindow)
    , mWindow(ioWindow)
    , mCorner(inCorner)
{
    setObjectName(QStringLiteral("WindowPlacement"));
}

void CWindowPlacement::Place(QWidget* ioWindow, const QPoint& inCorner, const QSize& inSize)
{
    // A later place replaces one still waiting.
    delete ioWindow->findChild<CWindowPlacement*>(QString(), Qt::FindDirectChildrenOnly);
    if (inSize.isValid())
        ioWindow->resize(inSize);
    CWindowPlacement* placement = new CWindowPlacement(ioWindow, inCorner);
    placement->apply();
    if (IsMapped(ioWindow)) {
        delete placement;
        return;
    }
    ioWindow->installEventFilter(placement);
    placement->watchNativeWindow();
}

bool CWindowPlacement::IsPending(const QWidget* inWindow)
{
    return inWindow->findChild<CWindowPlacement*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

void CWindowPlacement::apply()
{
    QWindow* native = mWindow->windowHandle();
    const bool mapped = IsMapped(mWindow);
    const QMargins frame = CIoBasicHelper::FrameMargins(mWindow);
    const QSize size =
        CIoBasicHelper::BoundedSize(mWindow->size(), mCorner, mWindow->minimumSize(), mWindow->maximumSize(), frame);
    if (size != mWindow->size())
        mWindow->resize(size);
    const QPoint corner = CIoBasicHelper::BoundedFramePosition(mCorner, size.grownBy(frame));
    if (native == nullptr) {
        // Moved before its native window exists, a window is placed by its frame.
        if (corner != mWindow->pos())
            mWindow->move(corner);
        return;
    }
    if (!mapped) {
        // A hidden widget hands its geometry to its native window at show,
        // as the inside's place, unless the two already agree.
        mWindow->move(corner);
        native->setGeometry(QRect(corner, size));
    }
    // Asked for as the frame's corner, the window manager puts the frame
    // there whether or not its size is known here yet. Not asked again when
    // it stands there: the native window would take the frame's corner for
    // its inside's until the window next moves.
    if (!mapped || native->framePosition() != corner)
        native->setFramePosition(corner);
}

void CWindowPlacement::watchNativeWindow()
{
    if (QWindow* native = mWindow->windowHandle())
        native->installEventFilter(this);
}

bool CWindowPlacement::eventFilter(QObject* inObject, QEvent* inEvent)
{
    if (inObject == mWindow && inEvent->type() == QEvent::Show) {
        // The native window exists from here on, and is about to be given
        // the widget's geometry: placed again now, it is shown placed.
        watchNativeWindow();
        apply();
    } else if (inObject != mWindow && inEvent->type() == QEvent::Expose && IsMapped(mWindow)) {
        // Mapped: the frame is known now.
        apply();
        inObject->removeEventFilter(this);
        mWindow->removeEventFilter(this);
        deleteLater();
    }
    return false;
}
