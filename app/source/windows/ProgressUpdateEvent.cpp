/*
 * Carries one progress update as a Qt event whose type number encodes its kind, with optional
 * text, percentage and flag.
 */
#include "ProgressUpdateEvent.h"

CProgressUpdateEvent::CProgressUpdateEvent(tKind inKind, const std::string& inText, float inPercent, bool inFlag)
    : QEvent(static_cast<QEvent::Type>(kBaseType + inKind))
    , mText(inText)
    , mPercent(inPercent)
    , mFlag(inFlag)
{
}

CProgressUpdateEvent::tKind CProgressUpdateEvent::GetKind() const
{
    // Inverts the constructor's offset: an event built with kind K has type kBaseType + K, so this
    // gives back K.
    return static_cast<tKind>(type() - kBaseType);
}

const std::string& CProgressUpdateEvent::GetText() const
{
    return mText;
}

float CProgressUpdateEvent::GetPercent() const
{
    return mPercent;
}

bool CProgressUpdateEvent::GetFlag() const
{
    return mFlag;
}
