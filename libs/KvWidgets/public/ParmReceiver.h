#pragma once

#include "EventReceiver.h"
#include "Index.h"
#include "ParmEvent.h"
#include "ParmVal.h"
#include "ParmValEvent.h"

#include <QCoreApplication>
#include <QWidget>

#include <mutex>

namespace NKorvid {

// Forwards the changes of one parameter value (an id and an index) to a
// widget, as a posted CParmValEvent. Runs on the event queue's thread and
// touches no widget. It does not subscribe itself: its owner subscribes it to
// parameter changes and unsubscribes it before deleting it.
template <class T>
class CParmReceiver : public CEventReceiver
{
public:
    CParmReceiver(int inParmID, const CIndex& inIndex, QWidget* inWidget)
        : mParmID(inParmID)
        , mIndex(inIndex)
        , mWidget(inWidget)
    {
    }
    ~CParmReceiver() override { UnsubscribeAll(); }

    // Ends every subscription, also on a queue that was stopped already.
    void Unsubscribe() { UnsubscribeAll(); }

    // The owner changes the index on the GUI thread while the queue's thread
    // may be comparing it.
    void SetIndex(const CIndex& inIndex)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mIndex = inIndex;
    }
    CIndex GetIndex() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mIndex;
    }
    int GetParmID() const { return mParmID; }

    // 0 and the value when the event changes this parameter at this index,
    // else non-zero.
    int GetValue(const CHandle<CEvent>& inEvent, CParmVal& outValue) const
    {
        if (!inEvent.IsValid() || inEvent->GetType() != kEventParmChanged)
            return 1;
        CIndex index;
        if (CParmEvent::GetIndex(*inEvent, index) != 0 || index != GetIndex())
            return 1;
        int id = -1;
        if (CParmEvent::GetParmID(*inEvent, id) != 0 || id != mParmID)
            return 1;
        return CParmEvent::GetParmVal(*inEvent, outValue) == 0 ? 0 : 1;
    }

    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        CParmVal value;
        if (GetValue(inEvent, value) != 0)
            return;
        // The widget outlives the subscription: its owner unsubscribes this
        // receiver first.
        QCoreApplication::postEvent(mWidget, new CParmValEvent(value));
    }

private:
    const int mParmID;
    mutable std::mutex mLock;
    CIndex mIndex;
    QWidget* const mWidget;
};

} // namespace NKorvid
