/*
 * Builds and sends the system-exclusive frames the console understands: storage requests, meter
 * control and version requests. It routes incoming MIDI to where it belongs: device closes become
 * Qt events, version replies go to the connection manager and storage messages to the project
 * manager. Frames are built in the shared mFrameBuf under mFrameLock and checked and checksummed
 * in outputBuf. Per-console data holds the request-token counter, the last frame sent and a reply
 * watch. Ticks resend a watched frame until its reply arrives or DisarmReplyWatch is called.
 */
#include "KXCommunicator.h"

#include "EventManager.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MIDIUtils.h"
#include "MidiManager.h"
#include "MidiPortEvent.h"
#include "MidiProducer.h"
#include "PortingTime.h"
#include "ProjectManager.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace NKXProtocol;

namespace {

// The version-information request up to its code byte.
const uint8_t kMixerVersionInfoRequest[6] = {kSysExStart,  kManufacturer,      kHostDevice,
                                             kGroupSystem, kCmdVersionRequest, kVersionRequest_Any};

constexpr uint32_t kMinFrameLength = 8;
// Six header bytes, a five-byte packed token and F7.
constexpr uint32_t kVersionRequestLength = 12;
constexpr uint32_t kVersionReplyMinLength = 31;
constexpr uint32_t kVersionReplyMaxLength = 412;

bool IsStorageMessage(const uint8_t* inBytes, uint32_t inLength)
{
    // Storage messages are told apart by manufacturer, group and subgroup; byte 5 then holds the
    // command that the reply watch compares.
    return inLength >= 6 && inBytes[0] == kSysExStart && inBytes[1] == kManufacturer && inBytes[3] == kGroupStorage &&
           inBytes[4] == kSubGroupStorage;
}

constexpr uint8_t kProjectEntryReply = kReplyProjectEntry;

} // namespace

// The body of a storage request (bytes 6 to len-3), refused as a whole as
// soon as one part of it could not be sent. Built on the stack: an
// acknowledgement goes out for every packet of a transfer.
class CKXCommunicator::CRequestBody
{
public:
    CRequestBody& Byte(uint8_t inByte) { return Append(&inByte, 1); }
    CRequestBody& Packed(uint32_t inValue)
    {
        uint8_t packed[5];
        CMIDIUtils::PackUint32(inValue, packed);
        return Append(packed, sizeof(packed));
    }
    // The text's bytes, as they are; none may be NUL (it would end the text
    // early on the console) or above 127.
    CRequestBody& Text(const std::string& inText)
    {
        if (inText.size() > kMaxTextLength)
            mValid = false;
        for (char c : inText) {
            const uint8_t byte = static_cast<uint8_t>(c);
            if (byte == 0 || byte > 0x7F)
                mValid = false;
        }
        return Append(inText.data(), inText.size());
    }
    // Puts a NUL after the text, which is where the console's text ends.
    CRequestBody& TextZ(const std::string& inText) { return Text(inText).Byte(0); }
    CRequestBody& Data(const uint8_t* inData, uint32_t inLength) { return Append(inData, inLength); }

    // Even a body that appended fine is refused when it leaves too little room for the frame's
    // header, checksum and F7.
    bool IsValid() const { return mValid && mLength + kStorageFrameOverhead <= kFrameBufferSize; }
    const uint8_t* Bytes() const { return mBytes; }
    uint32_t Length() const { return mLength; }

private:
    // What does not fit the frame makes the body invalid.
    CRequestBody& Append(const void* inData, size_t inLength)
    {
        // An overflowing part is dropped whole, not cut short, and the body is marked invalid.
        if (inLength > sizeof(mBytes) - mLength) {
            mValid = false;
        } else if (inLength > 0) {
            std::memcpy(mBytes + mLength, inData, inLength);
            mLength += static_cast<uint32_t>(inLength);
        }
        return *this;
    }

    uint8_t mBytes[kFrameBufferSize];
    uint32_t mLength = 0;
    bool mValid = true;
};

CKXCommunicator::CPerMixerData::CPerMixerData(tToken inToken)
    : mToken(inToken)
    , mStorageReqToken(0)
    , mLastFrame{}
    , mLastFrameLen(0)
    , mWatchArmed(false)
    , mWatchDeadline(0)
    , mWatchCommand(0)
    , mWatchFrame{}
    , mWatchFrameLen(0)
{
}

uint8_t CKXCommunicator::CPerMixerData::NextStorageReqToken()
{
    // The counter runs 1 to 126 and then wraps to 0: 125 gives 126, then 0, then 1.
    mStorageReqToken = mStorageReqToken >= 126 ? 0 : static_cast<uint8_t>(mStorageReqToken + 1);
    return mStorageReqToken;
}

void CKXCommunicator::CPerMixerData::SetLastFrame(const uint8_t* inFrame, uint32_t inLength)
{
    // A frame too long for the copy is not stored, so the previous last frame stays.
    if (inLength > kLastFrameSize)
        return;
    std::memcpy(mLastFrame, inFrame, inLength);
    mLastFrameLen = inLength;
}

CKXCommunicator::CKXCommunicator(CConnectionManager& inConnections)
    : mFrameBuf{}
    , mFrameLen(0)
    , mFrameLock(true, "KXCommunicator")
    , mConnections(inConnections)
{
    // The project manager is a QObject with timers: make it here, on the GUI
    // thread, before the first reply or tick would make it on the queue's.
    CProjectManager::Instance();
    CEventManager::Instance().Subscribe(kKDAEventQueueID, this, kEventMIDI);
    CEventManager::Instance().Subscribe(kKDAEventQueueID, this, kEventTick);
}

CKXCommunicator::~CKXCommunicator()
{
    // Waits for a delivery to this receiver under way.
    UnsubscribeAll();
}

// Created on demand, but only for a token the connection manager knows; any other token gives
// nullptr, and the send that asked fails with -1.
CKXCommunicator::CPerMixerData* CKXCommunicator::PerMixerData(tToken inToken)
{
    CPortingLocker locker(mFrameLock);
    if (!mConnections.TokenExists(inToken))
        return nullptr;
    std::unique_ptr<CPerMixerData>& data = mPerMixerData[inToken];
    if (!data)
        data.reset(new CPerMixerData(inToken));
    return data.get();
}

// Unlike PerMixerData, this never creates an entry.
CKXCommunicator::CPerMixerData* CKXCommunicator::FindPerMixerData(tToken inToken)
{
    CPortingLocker locker(mFrameLock);
    const auto found = mPerMixerData.find(inToken);
    return found == mPerMixerData.end() ? nullptr : found->second.get();
}

uint8_t CKXCommunicator::GetStorageReqToken(tToken inToken)
{
    CPortingLocker locker(mFrameLock);
    CPerMixerData* data = PerMixerData(inToken);
    return data ? data->GetStorageReqToken() : 0;
}

int CKXCommunicator::outputBuf(tToken inToken, uint8_t inAwaitedReply)
{
    CPortingLocker locker(mFrameLock);
    if (mFrameLen < kMinFrameLength || mFrameLen > kFrameBufferSize || mFrameBuf[0] != kSysExStart ||
        mFrameBuf[mFrameLen - 1] != kSysExEnd)
        return -1;
    // Bytes 1 to len-3 are checked; the checksum slot and F7 are left out, since the checksum is
    // written next.
    for (uint32_t i = 1; i < mFrameLen - 2; ++i) {
        // A byte with bit 7 set would end or break the message on the wire.
        if (mFrameBuf[i] & 0x80)
            return -1;
    }
    // XOR of every byte between F0 and the checksum slot: for the nine-byte meter frame, bytes 1
    // to 6, stored at byte 7.
    mFrameBuf[mFrameLen - 2] = NKXUtils::XORChecksum(mFrameBuf + 1, mFrameLen - 3);

    CPerMixerData* data = PerMixerData(inToken);
    if (!data)
        return -1;
    // Kept so OutputPrevBuf can send the same frame again.
    data->SetLastFrame(mFrameBuf, mFrameLen);
    // A nonzero awaited reply arms the watch with a copy of this frame and a deadline one period
    // from now; ReceiveMIDI disarms it and ReceiveTick resends it.
    if (inAwaitedReply != 0) {
        std::memcpy(data->mWatchFrame, mFrameBuf, mFrameLen);
        data->mWatchFrameLen = mFrameLen;
        data->mWatchCommand = inAwaitedReply;
        data->mWatchDeadline.store(CPortingTime::MonotonicMicroseconds() + kReplyWatchPeriodUs);
        data->mWatchArmed.store(true);
    }
    return SendToMixer(inToken, mFrameBuf, mFrameLen);
}

int CKXCommunicator::OutputPrevBuf(tToken inToken)
{
    CPortingLocker locker(mFrameLock);
    CPerMixerData* data = PerMixerData(inToken);
    if (!data || data->GetLastFrameLength() == 0)
        return -1;
    // outputBuf checks the frame again and recomputes its checksum over the same bytes, so the
    // resent frame matches the original.
    std::memcpy(mFrameBuf, data->GetLastFrame(), data->GetLastFrameLength());
    mFrameLen = data->GetLastFrameLength();
    return outputBuf(inToken);
}

int CKXCommunicator::SendMeterControl(tToken inToken, bool inOn)
{
    CPortingLocker locker(mFrameLock);
    // The zero after the on/off byte is the checksum slot that outputBuf fills.
    const uint8_t frame[] = {kSysExStart,
                             kManufacturer,
                             kHostDevice,
                             kGroupStorage,
                             kSubGroupMisc,
                             kCmdMeterControl,
                             static_cast<uint8_t>(inOn ? 1 : 0),
                             0,
                             kSysExEnd};
    std::memcpy(mFrameBuf, frame, sizeof(frame));
    mFrameLen = sizeof(frame);
    return outputBuf(inToken);
}

int CKXCommunicator::SendStorageRequest(tToken inToken, uint8_t inCommand, const CRequestBody& inBody,
                                        tRequestToken inRequestToken, uint8_t inAwaitedReply,
                                        const std::string* inDirPath)
{
    CPortingLocker locker(mFrameLock);
    if (!inBody.IsValid())
        return -1;
    CPerMixerData* data = PerMixerData(inToken);
    if (!data)
        return -1;
    const uint8_t header[] = {kSysExStart, kManufacturer, kHostDevice, kGroupStorage, kSubGroupStorage, inCommand};
    std::memcpy(mFrameBuf, header, sizeof(header));
    if (inBody.Length() > 0)
        std::memcpy(mFrameBuf + sizeof(header), inBody.Bytes(), inBody.Length());
    // Header, body, checksum slot and F7: a directory request for the path "A" is 6 + 4 + 2 = 12
    // bytes.
    mFrameLen = static_cast<uint32_t>(sizeof(header) + inBody.Length() + 2);
    mFrameBuf[mFrameLen - 2] = 0;
    mFrameBuf[mFrameLen - 1] = kSysExEnd;
    // The request token overwrites byte 6, the first body byte. Bodies sent with a token reserve
    // it with Byte(0); with kNoRequestToken the body's own first byte stays.
    if (inRequestToken == kNewRequestToken)
        mFrameBuf[sizeof(header)] = data->NextStorageReqToken();
    else if (inRequestToken == kCurrentRequestToken)
        mFrameBuf[sizeof(header)] = data->GetStorageReqToken();
    if (inDirPath != nullptr)
        data->SetLastDirPath(*inDirPath);
    return outputBuf(inToken, inAwaitedReply);
}

int CKXCommunicator::RequestCFInfo(tToken inToken, uint8_t inKind)
{
    return SendStorageRequest(inToken, kCmdCFInfo, CRequestBody().Byte(inKind), kNoRequestToken);
}

int CKXCommunicator::RequestNumOfProject(tToken inToken)
{
    return SendStorageRequest(inToken, kCmdNumOfProject,
                              CRequestBody().Byte(mConnections.GetStorageApiMixerType(inToken)).Byte(0),
                              kNoRequestToken);
}

int CKXCommunicator::RequestProjectEntry(tToken inToken, uint32_t inIndex)
{
    return SendStorageRequest(inToken, kCmdProjectEntry,
                              CRequestBody().Byte(mConnections.GetStorageApiMixerType(inToken)).Byte(0).Packed(inIndex),
                              kNoRequestToken, kProjectEntryReply);
}

int CKXCommunicator::RequestCurrentProject(tToken inToken)
{
    return SendStorageRequest(inToken, kCmdCurrentProject, CRequestBody(), kNoRequestToken);
}

int CKXCommunicator::RequestDirectory(tToken inToken, const std::string& inPath)
{
    return SendStorageRequest(inToken, kCmdDirectory, CRequestBody().Byte(0).Byte(kFileRequestMark).TextZ(inPath),
                              kNewRequestToken, 0, &inPath);
}

int CKXCommunicator::ResendDirectoryRequest(tToken inToken)
{
    CPortingLocker locker(mFrameLock);
    CPerMixerData* data = FindPerMixerData(inToken);
    if (!data || data->GetLastDirPath().empty())
        return -1;
    // Copied first: RequestDirectory stores its path argument back into the same per-console slot.
    const std::string path = data->GetLastDirPath();
    return RequestDirectory(inToken, path);
}

int CKXCommunicator::RequestFile(tToken inToken, const std::string& inPath)
{
    return SendStorageRequest(inToken, kCmdFile, CRequestBody().Byte(0).Byte(kFileRequestMark).TextZ(inPath),
                              kCurrentRequestToken);
}

int CKXCommunicator::SendFileRequest(tToken inToken)
{
    return SendStorageRequest(inToken, kCmdSendFile, CRequestBody().Byte(0).Byte(kFileRequestMark), kNewRequestToken);
}

int CKXCommunicator::RequestDeleteFile(tToken inToken, const std::string& inPath, bool inFirstFlag, bool inSecondFlag)
{
    return SendStorageRequest(inToken, kCmdDeleteFile,
                              CRequestBody()
                                  .Byte(0)
                                  .Byte(kFileRequestMark)
                                  .Byte(inFirstFlag ? 1 : 0)
                                  .Byte(inSecondFlag ? 1 : 0)
                                  .TextZ(inPath),
                              kCurrentRequestToken);
}

int CKXCommunicator::RequestExclusiveAccess(tToken inToken, uint8_t inMode)
{
    return SendStorageRequest(inToken, kCmdExclusiveAccess, CRequestBody().Byte(inMode), kNoRequestToken);
}

int CKXCommunicator::RequestRenameProject(tToken inToken, const std::string& inOldName, const std::string& inNewName)
{
    return SendStorageRequest(
        inToken, kCmdRenameProject,
        CRequestBody().Byte(mConnections.GetStorageApiMixerType(inToken)).Byte(0).TextZ(inOldName).TextZ(inNewName),
        kNoRequestToken);
}

int CKXCommunicator::RequestDeleteProject(tToken inToken, const std::string& inName, bool, bool)
{
    return SendStorageRequest(inToken, kCmdDeleteProject,
                              CRequestBody().Byte(mConnections.GetStorageApiMixerType(inToken)).Byte(0).TextZ(inName),
                              kNoRequestToken);
}

int CKXCommunicator::SendAckNak(tToken inToken, uint8_t inPacket, uint8_t inCode, const std::string& inText)
{
    // Only the length byte is capped; a text longer than kMaxTextLength still makes the body
    // invalid and the send returns -1.
    const uint8_t length = static_cast<uint8_t>(std::min<size_t>(inText.size(), kMaxTextLength));
    return SendStorageRequest(inToken, kCmdAckNak,
                              CRequestBody().Byte(0).Byte(inPacket).Byte(inCode).Byte(length).TextZ(inText),
                              kCurrentRequestToken);
}

int CKXCommunicator::SendFilePacket(tToken inToken, const uint8_t* inData, uint32_t inLength, uint8_t inPacket)
{
    // A null pointer is accepted only with length 0, which sends an empty packet.
    if (inData == nullptr && inLength > 0)
        return -1;
    return SendStorageRequest(inToken, kCmdFilePacket,
                              CRequestBody().Byte(0).Byte(inPacket).Packed(inLength).Data(inData, inLength),
                              kCurrentRequestToken);
}

int CKXCommunicator::SendEoFilePacket(tToken inToken, uint8_t inPacket)
{
    return SendStorageRequest(inToken, kCmdEoFilePacket, CRequestBody().Byte(0).Byte(inPacket), kCurrentRequestToken);
}

int CKXCommunicator::SendToMixer(tToken inToken, const uint8_t* inFrame, uint32_t inLength)
{
    // Fails with -1 when the token has no output or the output has no producer; otherwise returns
    // the producer's result.
    const int output = mConnections.GetCurrentMidiOutPort(inToken);
    if (output < 0)
        return -1;
    CMidiProducer* producer = CMidiManager::Instance()->GetProducer(output);
    if (!producer)
        return -1;
    return producer->SpraySystemExclusive(inFrame, inLength);
}

// Sent straight to an output index without a token lookup, since the console is not yet in the
// table; the frame has no checksum byte.
int CKXCommunicator::RequestMixerInfo(tVersionRequestCode inCode, uint32_t inOutputIndex, tToken inToken)
{
    CPortingLocker locker(mFrameLock);
    uint8_t frame[kVersionRequestLength];
    std::memcpy(frame, kMixerVersionInfoRequest, sizeof(kMixerVersionInfoRequest));
    frame[5] = inCode;
    CMIDIUtils::PackUint32(inToken, frame + 6);
    frame[11] = kSysExEnd;
    CMidiProducer* producer = CMidiManager::Instance()->GetProducer(static_cast<int>(inOutputIndex));
    if (!producer)
        return -1;
    return producer->SpraySystemExclusive(frame, sizeof(frame));
}

void CKXCommunicator::SendVersionInfoRequest()
{
    const std::vector<tToken>& tokens = mConnections.GetTokenList();
    // One request per output port, each carrying that port's token, so a reply tells which output
    // reached the console.
    for (uint32_t output = 0; output < tokens.size(); ++output)
        RequestMixerInfo(kVersionRequest_Any, output, tokens[output]);
}

bool CKXCommunicator::isVersionInfoResponse(const uint8_t* inBytes, uint32_t inLength)
{
    // Besides the framing, the four device-code bytes must match fixed values, with the last one
    // allowed two, and the kind byte must be 0 or 1.
    if (inBytes == nullptr || inLength < kVersionReplyMinLength || inLength > kVersionReplyMaxLength)
        return false;
    return inBytes[0] == kSysExStart && inBytes[1] == kManufacturer && inBytes[3] == kGroupSystem &&
           inBytes[4] == kCmdVersionReply && inBytes[inLength - 1] == kSysExEnd && inBytes[11] == 0x07 &&
           inBytes[12] == 0x01 && inBytes[13] == 0x00 && (inBytes[14] == 0x06 || inBytes[14] == 0x07) &&
           (inBytes[5] == 0 || inBytes[5] == 1);
}

void CKXCommunicator::DisarmReplyWatch(tToken inToken)
{
    CPortingLocker locker(mFrameLock);
    CPerMixerData* data = FindPerMixerData(inToken);
    if (data)
        data->mWatchArmed.store(false);
}

void CKXCommunicator::EventReceived(const CHandle<CEvent>& inEvent)
{
    if (!inEvent.IsValid())
        return;
    if (inEvent->GetType() == kEventMIDI)
        ReceiveMIDI(*inEvent);
    else if (inEvent->GetType() == kEventTick)
        ReceiveTick(*inEvent);
}

void CKXCommunicator::ReceiveMIDI(const CEvent& inEvent)
{
    int32_t kind = -1;
    if (inEvent.FindData(kEventFieldMIDIEventType, kind) != 0)
        return;

    // A closed input or output is reported to the application as a posted Qt event, so it is
    // handled on the GUI thread and not on this queue's.
    if (kind == kMIDIEvent_DeviceClose) {
        tMIDIDeviceData record;
        if (inEvent.FindData(kEventFieldMIDIData, record) != 0)
            return;
        if (record.mDeviceType != kMIDIDeviceInput && record.mDeviceType != kMIDIDeviceOutput)
            return;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            const CMidiPortEvent::tPortType port =
                record.mDeviceType == kMIDIDeviceInput ? CMidiPortEvent::kPortInput : CMidiPortEvent::kPortOutput;
            QCoreApplication::postEvent(app,
                                        new CMidiPortEvent(CMidiPortEvent::kDeviceClosed, port, record.mDeviceIndex));
        }
        return;
    }
    if (kind != kMIDIEvent_SystemExclusive)
        return;

    tMIDISysExData record;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (inEvent.FindData(kEventFieldMIDIData, record) != 0 ||
        inEvent.FindBytes(kEventFieldSysExData, bytes, &length) != 0 || bytes == nullptr)
        return;
    const uint32_t input = record.mDeviceIndex;
    const uint64_t timeStamp = record.mTimeStamp;

    // A storage message from the watched console's input whose command byte matches the awaited
    // reply ends the resending.
    const tToken token = mConnections.GetTokenFromInputDevId(input);
    if (token != kNoToken) {
        CPortingLocker locker(mFrameLock);
        CPerMixerData* data = FindPerMixerData(token);
        if (data && data->mWatchArmed.load() && IsStorageMessage(bytes, length) && bytes[5] == data->mWatchCommand)
            data->mWatchArmed.store(false);
    }

    // A version reply is checked before the storage test, and any other message is dropped.
    if (isVersionInfoResponse(bytes, length))
        mConnections.StoreVersionInfoData(input, bytes, length, timeStamp);
    else if (IsStorageMessage(bytes, length))
        CProjectManager::Instance().MIDIEvent(input, length, bytes);
}

void CKXCommunicator::ReceiveTick(const CEvent& inEvent)
{
    uint64_t tickTime = 0;
    if (inEvent.FindData(kEventFieldTickTime, tickTime) != 0)
        return;
    {
        CPortingLocker locker(mFrameLock);
        for (const auto& entry : mPerMixerData) {
            CPerMixerData& data = *entry.second;
            // Only watches whose deadline has passed are resent. The deadline moves one period
            // ahead each time, so a silent console gets one resend per period, not one per tick.
            if (!data.mWatchArmed.load() || data.mWatchDeadline.load() >= tickTime)
                continue;
            data.mWatchDeadline.store(CPortingTime::MonotonicMicroseconds() + kReplyWatchPeriodUs);
            SendToMixer(data.GetToken(), data.mWatchFrame, data.mWatchFrameLen);
        }
    }
    // Called after the lock is released, on every tick.
    CProjectManager::Instance().PollingEvent(tickTime);
}
