/*
 * Sends the host's date, time and zone name to every connected mixer as one system-exclusive
 * frame. The local clock is turned into a year byte and time fields, checked, packed with a
 * zero-padded zone and a checksum, and sent on each mixer's current MIDI output port.
 */
#include "DateTimeSetup.h"

#include "ConnectionManager.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MidiManager.h"
#include "MidiProducer.h"

#include <cstring>

using namespace NKXProtocol;

namespace {

const char* const kZone = "PST";
// Sent for any year byte the mixer cannot take.
constexpr uint8_t kDefaultYearByte = 5;
// The highest year byte kept; SysEx data bytes stay below 0x80.
constexpr uint8_t kLastYearByte = 127;

} // namespace

// Worked: 2024 gives (2072 & 0xFF) = 24; 2004 and earlier give the default 5, and so does 2005,
// because 5 is both the year byte of 2005 and the default.
uint8_t CDateTimeSetup::YearByte(int inYear)
{
    // The year + 48 kept to 8 bits is the year - 2000 up to 2255.
    return inYear > 2004 ? static_cast<uint8_t>((inYear + 48) & 0xFF) : kDefaultYearByte;
}

// Uses the local time, with the zone name fixed as kZone.
void CDateTimeSetup::sendTimeUpdateToMixer()
{
    sendTimeUpdateToMixer(QDateTime::currentDateTime());
}

// Month, day and the time fields are passed as Qt gives them: month 1 to 12, hours 0 to 23.
void CDateTimeSetup::sendTimeUpdateToMixer(const QDateTime& inLocal)
{
    const QDate date = inLocal.date();
    const QTime time = inLocal.time();
    sendTimeUpdateToMixer(YearByte(date.year()), static_cast<uint8_t>(date.month()), static_cast<uint8_t>(date.day()),
                          static_cast<uint8_t>(time.hour()), static_cast<uint8_t>(time.minute()),
                          static_cast<uint8_t>(time.second()), kZone);
}

void CDateTimeSetup::sendTimeUpdateToMixer(uint8_t inYear, uint8_t inMonth, uint8_t inDay, uint8_t inHour,
                                           uint8_t inMinute, uint8_t inSecond, const std::string& inZone)
{
    // A zone name longer than the frame's field is refused rather than cut short; with no mixer
    // connected nothing is built.
    if (inZone.size() > kZoneLength || CConnectionManager::Instance().GetStatus() == kConnectionStatus_NoMixer)
        return;
    uint8_t frame[kFrameLength];
    BuildFrame(inYear, inMonth, inDay, inHour, inMinute, inSecond, inZone, frame);
    SendToAllMixers(frame, kFrameLength);
}

void CDateTimeSetup::BuildFrame(uint8_t inYear, uint8_t inMonth, uint8_t inDay, uint8_t inHour, uint8_t inMinute,
                                uint8_t inSecond, const std::string& inZone, uint8_t outFrame[19])
{
    // Year bytes under 5 or over 127 become 5; for example 2128 gives 128 and is sent as 5.
    const uint8_t year = inYear < kDefaultYearByte || inYear > kLastYearByte ? kDefaultYearByte : inYear;
    const uint8_t head[] = {kSysExStart, kManufacturer, kHostDevice, kGroupStorage, kSubGroupMisc, kMiscSetDateTime,
                            year,        inMonth,       inDay,       inHour,        inMinute,      inSecond};
    std::memcpy(outFrame, head, sizeof(head));
    // A zone shorter than kZoneLength is padded with zeros, so "PST" fills three bytes and the
    // rest are 0.
    for (size_t i = 0; i < kZoneLength; ++i)
        outFrame[sizeof(head) + i] = i < inZone.size() ? static_cast<uint8_t>(inZone[i]) : 0;
    // The checksum covers everything after the SysEx start up to the byte before it, including the
    // zone bytes.
    outFrame[kFrameLength - 2] = NKXUtils::XORChecksum(outFrame + 1, kFrameLength - 3);
    outFrame[kFrameLength - 1] = kSysExEnd;
}

// Sends the same frame, unchanged, to each mixer token the connection manager knows.
void CDateTimeSetup::SendToAllMixers(const uint8_t* inFrame, uint32_t inLength)
{
    for (tToken token : CConnectionManager::Instance().GetMixerTokens())
        SendToMixer(token, inFrame, inLength);
}

// A mixer with no output port, or no producer for that port, is skipped without a message.
void CDateTimeSetup::SendToMixer(tToken inToken, const uint8_t* inFrame, uint32_t inLength)
{
    const int output = CConnectionManager::Instance().GetCurrentMidiOutPort(inToken);
    // A negative port number means the mixer has no current output.
    CMidiProducer* producer = output >= 0 ? CMidiManager::Instance()->GetProducer(output) : nullptr;
    if (producer == nullptr)
        return;
    try {
        producer->SpraySystemExclusive(inFrame, inLength);
    } catch (...) {
        // A console whose output fails must not stop the others.
    }
}
