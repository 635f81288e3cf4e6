#include "MTCReceiver.h"

#include "EventManager.h"
#include "KXProtocol.h"
#include "MTCTimeUnit.h"
#include "PortingAssert.h"

CMTCReceiver::CMTCReceiver(int inQueueID, CMTCTimeUnit& inUnit) : mUnit(inUnit), mEnabled(true), mQueueID(inQueueID)
{
    CEventManager::Instance().Subscribe(mQueueID, this, kEventMIDI);
}

CMTCReceiver::~CMTCReceiver()
{
    // Through the queue itself: a queue stopped at quit is no longer known
    // to the event manager, and must still let go of this receiver.
    UnsubscribeAll();
}

void CMTCReceiver::EventReceived(const CHandle<CEvent>& inEvent)
{
    using namespace NKXProtocol;
    if (!mEnabled.load() || !inEvent.IsValid() || inEvent->GetType() != kEventMIDI)
        return;
    int32_t kind = -1;
    if (inEvent->FindData(kEventFieldMIDIEventType, kind) != 0)
        PortingAssertFail("false", __FILE__, __LINE__, __func__);

    if (kind == kMIDIEvent_SystemCommon) {
        tMIDISystemData record;
        if (inEvent->FindData(kEventFieldMIDIData, record) != 0)
            PortingAssertFail("false", __FILE__, __LINE__, __func__);
        if (record.mStatus == kMTCQuarterFrame)
            mUnit.MTCByte(record.mData1);
        return;
    }
    if (kind != kMIDIEvent_SystemExclusive)
        return;

    tMIDISysExData record;
    const unsigned char* bytes = nullptr;
    uint32_t stored = 0;
    if (inEvent->FindData(kEventFieldMIDIData, record) != 0 ||
        inEvent->FindBytes(kEventFieldSysExData, bytes, &stored) != 0)
        PortingAssertFail("false", __FILE__, __LINE__, __func__);
    // The record's length is what the input received; never read past what
    // the event holds.
    const uint32_t length = record.mLength;
    if (length != kMTCFullFrameLength || stored < length)
        return;
    if (bytes[0] != kSysExStart || bytes[length - 1] != kSysExEnd || bytes[1] != kUniversalRealTime ||
        bytes[2] != kAllDevices || bytes[3] != kSubIdTimecode || bytes[4] != kTimecodeFullMessage)
        return;
    mUnit.MTCFullMessage(bytes, length);
}
