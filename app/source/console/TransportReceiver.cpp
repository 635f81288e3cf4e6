#include "TransportReceiver.h"

#include "ConnectionManager.h"
#include "EventManager.h"
#include "Index.h"
#include "KDAParms.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "Parameter.h"
#include "ParmEvent.h"
#include "ParmManager.h"
#include "PortingAssert.h"

CTransportReceiver::CTransportReceiver(int inQueueID) : mQueueID(inQueueID)
{
    CEventManager::Instance().Subscribe(mQueueID, this, kEventMIDI);
}

CTransportReceiver::~CTransportReceiver()
{
    // Through the queue itself: a queue stopped at quit is no longer known
    // to the event manager, and must still let go of this receiver.
    UnsubscribeAll();
}

bool CTransportReceiver::IsTransportStatus(const uint8_t* inBytes, uint32_t inLength)
{
    using namespace NKXProtocol;
    if (inBytes == nullptr || inLength != kTransportFrameLength || inBytes[0] != kSysExStart ||
        inBytes[inLength - 1] != kSysExEnd || inBytes[2] != kHostDevice)
        return false;
    return NKXUtils::IsMiscMessage(inBytes, inLength, kHostDevice, kMiscTransportStatus, kTransportFrameLength,
                                   kTransportFrameLength);
}

void CTransportReceiver::EventReceived(const CHandle<CEvent>& inEvent)
{
    if (!inEvent.IsValid() || inEvent->GetType() != kEventMIDI)
        return;
    int32_t kind = -1;
    if (inEvent->FindData(kEventFieldMIDIEventType, kind) != 0)
        PortingAssertFail("false", __FILE__, __LINE__, __func__);
    if (kind != kMIDIEvent_SystemExclusive)
        return;

    tMIDISysExData record;
    const unsigned char* bytes = nullptr;
    uint32_t stored = 0;
    if (inEvent->FindData(kEventFieldMIDIData, record) != 0 ||
        inEvent->FindBytes(kEventFieldSysExData, bytes, &stored) != 0)
        PortingAssertFail("false", __FILE__, __LINE__, __func__);
    const uint32_t length = record.mLength;
    if (stored < length || !IsTransportStatus(bytes, length))
        return;

    // Parameter 20 holds one value per console position; a message from an
    // input that is no connected console's is not a console's status.
    const int index = CConnectionManager::Instance().IndexOfInputDevId(record.mDeviceIndex);
    if (index < 0 || index >= CKDAParms::kNumConsoles)
        return;
    CHandle<CParameter> parameter = CParmManager::Instance()->GetParmHandle(kParmID_TransportStatus);
    if (!parameter.IsValid())
        return;
    const CIndex at(static_cast<uint16_t>(index));
    const CParmVal value(static_cast<tDisc>(bytes[NKXProtocol::kTransportValueIndex]));
    parameter->Set(at, value);
    // The generator leaves this parameter out: the buttons hear of every
    // status, changed or not, from here.
    CParmEvent::Post(kParmID_TransportStatus, at, value);
}
