#pragma once

#include <QObject>

#include <cstdint>

// Runs everything done with the card in a console. For now only the entry
// points through which the communicator hands over storage replies and ticks.
class CProjectManager : public QObject
{
    Q_OBJECT

public:
    static CProjectManager& Instance();

    // One storage reply from the input with that index (event-queue thread).
    void MIDIEvent(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    // The deadline check, on every queue tick (event-queue thread).
    void PollingEvent(uint64_t inNow);

private:
    CProjectManager() = default;

    static CProjectManager* sThis;
};
