#pragma once

#include "ParmVal.h"

#include <QEvent>

namespace NKorvid {

// Type 1000 is shared with other posted events of the application: receivers
// tell them apart by class.
constexpr QEvent::Type kParmValEventType = static_cast<QEvent::Type>(1000);

// Carries one parameter value to a widget on the GUI thread.
class CParmValEvent : public QEvent
{
public:
    explicit CParmValEvent(const CParmVal& inValue) : QEvent(kParmValEventType), mValue(inValue) {}

    const CParmVal& GetValue() const { return mValue; }

private:
    CParmVal mValue;
};

} // namespace NKorvid
