#pragma once

#include "EventReceiver.h"

#include <atomic>

class CMTCTimeUnit;

// Feeds MIDI timecode from the event queue into a timecode unit: quarter
// frames (F1 dd) and full-frame messages. Runs on the queue's thread; the
// unit's own lock makes each write atomic for the display's reads.
class CMTCReceiver : public CEventReceiver
{
public:
    // Enabled; subscribes to MIDI events on the queue. The unit must outlive
    // the receiver.
    CMTCReceiver(int inQueueID, CMTCTimeUnit& inUnit);
    ~CMTCReceiver() override;

    // Set on the GUI thread, read on the queue's: a change holds from the
    // next event on. While disabled, timecode is dropped, not kept.
    void SetEnabled(bool inEnabled) { mEnabled.store(inEnabled); }
    bool IsEnabled() const { return mEnabled.load(); }

    void EventReceived(const CHandle<CEvent>& inEvent) override;

private:
    CMTCTimeUnit& mUnit;
    std::atomic<bool> mEnabled;
    int mQueueID;
};
