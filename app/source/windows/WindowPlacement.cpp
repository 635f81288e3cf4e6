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
    const QMargins frame = CIoBasicHelper::FrameMargins(mWindow);
    const QSize size =
        CIoBasicHelper::BoundedSize(mWindow->size(), mCorner, mWindow->minimumSize(), mWindow->maximumSize(), frame);
    if (size != mWindow->size())
        mWindow->resize(size);
    const QPoint corner = CIoBasicHelper::BoundedFramePosition(mCorner, size.grownBy(frame));
    if (corner != mWindow->pos())
        mWindow->move(corner);
}

void CWindowPlacement::watchNativeWindow()
{
    if (QWindow* native = mWindow->windowHandle())
        native->installEventFilter(this);
}

bool CWindowPlacement::eventFilter(QObject* inObject, QEvent* inEvent)
{
    if (inObject == mWindow && inEvent->type() == QEvent::Show) {
        // The native window exists from here on.
        watchNativeWindow();
    } else if (inObject != mWindow && inEvent->type() == QEvent::Expose && IsMapped(mWindow)) {
        // Mapped: the frame is known now.
        apply();
        inObject->removeEventFilter(this);
        mWindow->removeEventFilter(this);
        deleteLater();
    }
    return false;
}
