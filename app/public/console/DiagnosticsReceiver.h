#pragma once

#include "EventReceiver.h"

#include <cstdint>

// Answers what a console sends on its own on its control input: a
// diagnostics message (0x30) with a unique-id frame and an echo (0x31) to
// every console, and a time request (0x05) with the date and time to every
// console. Made by the main window on its event queue at start-up; runs on
// the event-queue thread.
class CDiagnosticsReceiver : public CEventReceiver
{
public:
    enum : uint32_t { kMinDiagnosticsLength = 11, kTimeRequestLength = 8, kUniqueIdLength = 15 };

    explicit CDiagnosticsReceiver(int inQueueId);
    ~CDiagnosticsReceiver() override;

    // The unique-id frame to every console, each with its own date, time and
    // pseudo-random value.
    static void sendSetUniqueIdMsg();
    // The unique-id frame for a local date and time and a random value.
    static void BuildUniqueIdFrame(int inYear, int inMonth, int inDay, int inHour, int inMinute, int inSecond,
                                   int inRandom, uint8_t outFrame[15]);

    void EventReceived(const CHandle<CEvent>& inEvent) override;

private:
    void handleMessage(uint32_t inInput, const uint8_t* inBytes, uint32_t inLength);

    int mQueueId;
};
