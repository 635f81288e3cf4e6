#pragma once

#include "ConnectionManager.h"

#include <QDateTime>

#include <cstdint>
#include <string>

// Sets the clocks of every connected console to the host's local time
// (miscellaneous command 0x00). Called by the preference window's "Set Mixer
// Clock" and by the diagnostics receiver when a console asks for the time;
// any thread.
class CDateTimeSetup
{
public:
    // The host's local date and time, zone "PST".
    static void sendTimeUpdateToMixer();
    // The same for a given local date and time.
    static void sendTimeUpdateToMixer(const QDateTime& inLocal);
    // The frame with these fields to every console, in token order. Nothing
    // is sent when the zone is longer than 5 characters or when the console
    // search found no console; a year byte outside 5..127 becomes 5.
    static void sendTimeUpdateToMixer(uint8_t inYear, uint8_t inMonth, uint8_t inDay, uint8_t inHour, uint8_t inMinute,
                                      uint8_t inSecond, const std::string& inZone);

    // The year byte for a local year: year - 2000 after 2004, otherwise 5.
    static uint8_t YearByte(int inYear);
    // The 19-byte frame: F0 7D 7F 21 01 00, year, month, day, hour, minute,
    // second, the zone zero-filled to 5 bytes, checksum, F7.
    static void BuildFrame(uint8_t inYear, uint8_t inMonth, uint8_t inDay, uint8_t inHour, uint8_t inMinute,
                           uint8_t inSecond, const std::string& inZone, uint8_t outFrame[19]);

    // Sends a system-exclusive frame to every console of the connection
    // manager in token order, through the producer of its output; consoles
    // without one are skipped. Errors of the MIDI output are swallowed.
    static void SendToAllMixers(const uint8_t* inFrame, uint32_t inLength);
    static void SendToMixer(tToken inToken, const uint8_t* inFrame, uint32_t inLength);

    enum : uint32_t { kFrameLength = 19, kZoneLength = 5 };
};
