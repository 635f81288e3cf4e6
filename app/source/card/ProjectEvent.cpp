/*
 * Carries a kind, value, text and token as a Qt event typed as the kind offset from
 * kProjectEventBase, and posts it to a receiver's queue.
 */
#include "ProjectEvent.h"

#include <QCoreApplication>

CProjectEvent::CProjectEvent(const QString& inText, int inKind, int inValue, uint32_t inToken)
    : QEvent(static_cast<QEvent::Type>(kProjectEventBase + inKind))
    , mKind(inKind)
    , mValue(inValue)
    , mText(inText)
    , mToken(inToken)
{
}

void CProjectEvent::Post(QObject* inReceiver, const QString& inText, int inKind, int inValue, uint32_t inToken)
{
    QCoreApplication::postEvent(inReceiver, new CProjectEvent(inText, inKind, inValue, inToken));
}
