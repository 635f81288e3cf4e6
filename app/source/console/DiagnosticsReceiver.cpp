/*
 * Answers diagnostics and time requests that consoles send as MIDI system-exclusive messages. The
 * receiver subscribes to MIDI events on its queue, extracts SysEx data from each event and checks
 * framing and the sending input before acting. A diagnostics request makes the host give each
 * mixer a fresh unique id and then echoes the request back to all mixers with the command byte
 * changed; a time request triggers CDateTimeSetup's time update.
 */
#include "DiagnosticsReceiver.h"

#include "ConnectionManager.h"
#include "DateTimeSetup.h"
#include "EventManager.h"
#include "EventTypes.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MIDIEventConsumer.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace NKXProtocol;

// From construction on, MIDI events on this queue reach EventReceived.
CDiagnosticsReceiver::CDiagnosticsReceiver(int inQueueId) : mQueueId(inQueueId)
{
    CEventManager::Instance().Subscribe(mQueueId, this, kEventMIDI);
}

// Unsubscribes before the object is destroyed, so no event is delivered to it afterwards.
CDiagnosticsReceiver::~CDiagnosticsReceiver()
{
    UnsubscribeAll();
}

// Every data byte is masked to 7 bits as SysEx requires; for 2024 the year byte is (2072 & 0x7F) =
// 24, and the random value keeps only its low 7 bits.
void CDiagnosticsReceiver::BuildUniqueIdFrame(int inYear, int inMonth, int inDay, int inHour, int inMinute,
                                              int inSecond, int inRandom, uint8_t outFrame[15])
{
    const uint8_t frame[kUniqueIdLength] = {kSysExStart,
                                            kManufacturer,
                                            kHostDevice,
                                            kGroupStorage,
                                            kSubGroupMisc,
                                            kMiscSetUniqueId,
                                            static_cast<uint8_t>((inYear + 48) & 0x7F),
                                            static_cast<uint8_t>(inMonth & 0x7F),
                                            static_cast<uint8_t>(inDay & 0x7F),
                                            static_cast<uint8_t>(inHour & 0x7F),
                                            static_cast<uint8_t>(inMinute & 0x7F),
                                            static_cast<uint8_t>(inSecond & 0x7F),
                                            static_cast<uint8_t>(inRandom & 0x7F),
                                            0,
                                            kSysExEnd};
    std::copy(frame, frame + kUniqueIdLength, outFrame);
    // The zero placeholder before the end byte is replaced by the XOR checksum of all bytes after
    // the SysEx start.
    outFrame[kUniqueIdLength - 2] = NKXUtils::XORChecksum(outFrame + 1, kUniqueIdLength - 3);
}

// Each mixer gets its own frame with its own clock reading and random value.
void CDiagnosticsReceiver::sendSetUniqueIdMsg()
{
    for (tToken token : CConnectionManager::Instance().GetMixerTokens()) {
        const QDateTime now = QDateTime::currentDateTime();
        uint8_t frame[kUniqueIdLength];
        BuildUniqueIdFrame(now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                           now.time().minute(), now.time().second(), std::rand(), frame);
        CDateTimeSetup::SendToMixer(token, frame, kUniqueIdLength);
    }
}

// Events that are invalid or do not carry SysEx data are ignored.
void CDiagnosticsReceiver::EventReceived(const CHandle<CEvent>& inEvent)
{
    tMIDISysExData record;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!inEvent.IsValid() || !CMIDIEventConsumer::SysExOf(*inEvent, record, bytes, length))
        return;
    try {
        handleMessage(record.mDeviceIndex, bytes, length);
    } catch (...) {
        // The MIDI output's failures end no more than this answer.
    }
}

void CDiagnosticsReceiver::handleMessage(uint32_t inInput, const uint8_t* inBytes, uint32_t inLength)
{
    // Anything not framed by SysEx start and end bytes is ignored; at least two bytes are needed
    // to check both.
    if (inLength < 2 || inBytes[0] != kSysExStart || inBytes[inLength - 1] != kSysExEnd)
        return;
    // Only the consoles' own inputs are answered: another MIDI device cannot
    // make the host send to the consoles.
    if (CConnectionManager::Instance().GetTokenFromInputDevId(inInput) == kNoToken)
        return;
    // The last argument puts no upper limit on the request's length.
    if (NKXUtils::IsMiscMessage(inBytes, inLength, kHostDevice, kMiscDiagnostics, kMinDiagnosticsLength, 0xFFFFFFFFu)) {
        sendSetUniqueIdMsg();
        std::vector<uint8_t> echo(inBytes, inBytes + inLength);
        // Index 5 holds the misc command; the echo is the request with that byte changed and its
        // checksum redone, so it differs from the request only in those two bytes.
        echo[5] = kMiscDiagnosticsEcho;
        echo[inLength - 2] = NKXUtils::XORChecksum(echo.data() + 1, inLength - 3);
        CDateTimeSetup::SendToAllMixers(echo.data(), inLength);
    }
    // Checked separately from the diagnostics test, with an exact length for a time request.
    if (NKXUtils::IsMiscMessage(inBytes, inLength, kHostDevice, kMiscTimeRequest, kTimeRequestLength,
                                kTimeRequestLength))
        CDateTimeSetup::sendTimeUpdateToMixer();
}
