/*
 * Wraps a request kind and a path in a Qt event and posts it for later delivery to a receiver's
 * event queue.
 */
#include "HostListItemSelectEvent.h"

#include <QCoreApplication>

// The event type is the base offset plus the kind, so kind 2 gets type base+2 and each kind has
// its own type number.
CHostListItemSelectEvent::CHostListItemSelectEvent(int inKind, const QString& inPath)
    : QEvent(static_cast<QEvent::Type>(kHostListItemSelectBase + inKind))
    , mKind(inKind)
    , mPath(inPath)
{
}

void CHostListItemSelectEvent::Post(QObject* inReceiver, int inKind, const QString& inPath)
{
    if (inReceiver != nullptr)
        QCoreApplication::postEvent(inReceiver, new CHostListItemSelectEvent(inKind, inPath));
}
