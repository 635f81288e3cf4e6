#pragma once

#include "EventReceiver.h"

#include <cstdint>

// Takes the consoles' transport status messages from the event queue, stores
// each status in "Transport Status" at the console's index and posts the
// change event, so that the transport buttons follow the console.
class CTransportReceiver : public CEventReceiver
{
public:
    // Subscribes to MIDI events on the queue.
    explicit CTransportReceiver(int inQueueID);
    ~CTransportReceiver() override;

    void EventReceived(const CHandle<CEvent>& inEvent) override;

    // True for exactly F0 7D 7F 21 01 1B status cs F7 with a right checksum.
    static bool IsTransportStatus(const uint8_t* inBytes, uint32_t inLength);

private:
    int mQueueID;
};
