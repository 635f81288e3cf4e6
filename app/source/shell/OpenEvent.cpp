/*
 * Wraps a file path in an event of the custom type kOpenEventType.
 */
#include "OpenEvent.h"

COpenEvent::COpenEvent(const QString& inPath) : QEvent(static_cast<QEvent::Type>(kOpenEventType)), mPath(inPath)
{
}
