/*
 * Drives a console firmware update over MIDI SysEx. StartFirmwareDownload loads a KUP file and
 * checks its memory maps. A state machine then moves from the version request through
 * waiting-ready, downloading and burning as the console's replies arrive through EventReceived.
 * HandleMessage filters replies by manufacturer, device, command and length before dispatching
 * them. Every outgoing frame goes through Send, which arms a deadline that tick events check, and
 * image bytes are drawn from the memory blocks by TakeImageBytes and packed per packet by
 * BuildPacket. Public entry points take mLock, and each outcome passes through EndFirmwareUpdate,
 * which updates the shared CProgress.
 */
#include "FirmwareReceiver.h"

#include "BaseError.h"
#include "EventManager.h"
#include "FirmwareManager.h"
#include "KUPFile.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MIDIEventConsumer.h"
#include "MIDIUtils.h"
#include "MidiManager.h"
#include "MidiProducer.h"
#include "PortingTime.h"
#include "Progress.h"
#include "ProjectEvent.h"
#include "StorageFile.h"
#include "StorageManager.h"
#include "StorageManagerFactory.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstring>
#include <new>

namespace NS_FirmwareReceiver {
// Progress and error texts shown in the dialog; the error texts also go to the console in
// SendError frames.
const char* const kWaitingStart = "Awaiting Start.";
const char* const kRequestetVersion = "Requested current version from target.";
const char* const kWaitingReady = "Waiting for target to be ready.";
const char* const kDownloading = "Downloading firmware image to target.";
const char* const kBurning = "Burning firmware image.";
const char* const kSucceeded = "Firmware update successful.";
const char* const kUpdateCancelled = "Firmware update cancelled.";
const char* const kBadDataTransfer = "Bad data transfer.";
const char* const kFlashFailed = "Flash programming failed.";
const char* const kUnexpectedMsg = "Unexpected message received.";
const char* const kImageTooBig = "Firmware image is too big.";
const char* const kCantResendPacket = "Unable to resend data packet.";
const char* const kGeneralError = "An error has occurred.";
const char* const kTimeOut = "Protocol timed out.";
const char* const kMalformedMessage = "Malformed message.";
const char* const kMemoryAllocError = "Memory allocation failed.";
const char* const kCantLoadKUP = "Unable to load KUP file.";
const char* const kTargetMismatch = "KUP file intended for different target.";
const char* const kUndefinedError = "Undefined error code!";
// Name given to the project event posted when the console asks for the update request again.
const char* const kFirmwareResendReq = "kFirmwareResendReq";
} // namespace NS_FirmwareReceiver

namespace {

namespace P = NKXProtocol;
namespace F = NKXProtocol::NFirmware;
namespace T = NS_FirmwareReceiver;

// Dialog texts used only inside this file.
const char* const kTitle = "Firmware Update";
const char* const kReadingImage = "Reading Firmware Image File.";
const char* const kCancelButton = "Cancel";
const char* const kCloseButton = "Close";

// A wide text as the 8-bit characters of a frame.
std::string NarrowText(const std::wstring& inText)
{
    std::string text;
    text.reserve(inText.size());
    // Each character at or above 0x80 becomes '?', so L"v1.2é" gives "v1.2?" and the length stays
    // the same.
    for (wchar_t c : inText)
        text.push_back(static_cast<uint32_t>(c) < 0x80 ? static_cast<char>(c) : '?');
    return text;
}

} // namespace

// Starts in WaitingStart with no producer, an input index of 0xFFFFFFFF and the host device as
// target, then subscribes to MIDI and tick events on the given queue. EventReceived ignores these
// events until a download starts.
CFirmwareReceiver::CFirmwareReceiver(int inQueueID, CProgress& inProgress, unsigned char inAcceptedDevice)
    : mProgress(inProgress)
    , mQueueID(inQueueID)
    , mProducer(nullptr)
    , mInputIndex(0xFFFFFFFFu)
    , mToken(kNoToken)
    , mBootLoaderAsked(false)
    , mState(kFirmwareState_WaitingStart)
    , mManufacturer(P::kManufacturer)
    , mDevice(P::kHostDevice)
    , mAcceptedDevice(inAcceptedDevice)
{
    ResetMembers();
    CEventManager::Instance().Subscribe(mQueueID, this, kEventMIDI);
    CEventManager::Instance().Subscribe(mQueueID, this, kEventTick);
}

CFirmwareReceiver::~CFirmwareReceiver()
{
    // Waits for a delivery under way.
    UnsubscribeAll();
}

// Returns every per-download field to its idle value, dropping the loaded KUP data and freeing the
// packet buffers. mLastPacketNumber 0xFF and mGrace true are the starting points SendPacket and
// ReceiveTick expect, and clearing mCancelHandled lets CheckAbort act again.
void CFirmwareReceiver::ResetMembers()
{
    mKUPData.reset();
    mSortedData = CSortedKUPData();
    mState = kFirmwareState_WaitingStart;
    mImageStartAddress = 0;
    mImageTotalLength = 0;
    mImageCRC = 0;
    mMaxPacketLength = 0;
    mBytesPerPacket = 0;
    mNumPackets = 0;
    mDataPacketBuffer.clear();
    mDataPacketBuffer.shrink_to_fit();
    mUnpackedBuffer.clear();
    mUnpackedBuffer.shrink_to_fit();
    mDataPacketLength = 0;
    mTotalUnpackedDataCount = 0;
    mPacketCounter = 0;
    mLastPacketNumber = 0xFF;
    mLastPacket = false;
    mBlockIndex = 0;
    mNIB_CurrentDestAddress = 0;
    mDeadlineArmed = false;
    mDeadline = 0;
    mGrace = true;
    mRestartCount = 0;
    mCancelHandled = false;
    mResends = 0;
}

// Stores the callback that ReattachIfGone calls on ticks while the output is missing; the callback
// runs with mLock held.
void CFirmwareReceiver::SetReattachHandler(std::function<void()> inHandler)
{
    std::lock_guard<std::mutex> guard(mLock);
    mReattach = std::move(inHandler);
}

// Looks up the output producer and input port for the token before taking the lock, then stores
// all three together. A negative input port becomes 0xFFFFFFFF, the value ReceiveMIDI compares
// each SysEx's device index against.
void CFirmwareReceiver::UpdateCurrentMidiProducer(tToken inToken)
{
    CConnectionManager& connections = CConnectionManager::Instance();
    CMidiManager* midi = CMidiManager::Instance();
    CMidiProducer* producer = midi->GetProducer(connections.GetCurrentMidiOutPort(inToken));
    const int input = connections.GetCurrentMidiInPort(inToken);
    std::lock_guard<std::mutex> guard(mLock);
    mProducer = producer;
    mInputIndex = input < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(input);
    mToken = inToken;
}

// Maps an error code to its text, whether the code is this side's or the one a console error
// message carries; any other value gives kUndefinedError.
const char* CFirmwareReceiver::ErrorText(int inCode)
{
    switch (inCode) {
    case kFirmwareError_Cancelled:
        return T::kUpdateCancelled;
    case kFirmwareError_BadDataTransfer:
        return T::kBadDataTransfer;
    case kFirmwareError_FlashFailed:
        return T::kFlashFailed;
    case kFirmwareError_UnexpectedMsg:
        return T::kUnexpectedMsg;
    case kFirmwareError_ImageTooBig:
        return T::kImageTooBig;
    case kFirmwareError_CantResendPacket:
        return T::kCantResendPacket;
    case kFirmwareError_General:
        return T::kGeneralError;
    case kFirmwareError_TimeOut:
        return T::kTimeOut;
    case kFirmwareError_Malformed:
        return T::kMalformedMessage;
    case kFirmwareError_MemoryAlloc:
        return T::kMemoryAllocError;
    case kFirmwareError_CantLoadKUP:
        return T::kCantLoadKUP;
    case kFirmwareError_TargetMismatch:
        return T::kTargetMismatch;
    default:
        return T::kUndefinedError;
    }
}

std::string CFirmwareReceiver::FrameText(const std::string& inText)
{
    // Texts longer than kTextMaxLength are cut to kTextCutLength, and bytes at or above 0x80
    // become '?' so each stays a 7-bit SysEx data byte.
    std::string text = inText.size() > F::kTextMaxLength ? inText.substr(0, F::kTextCutLength) : inText;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return text;
}

// Rebuilds mSortedData from the KUP data with or without the boot loader blocks, so the last call
// decides which map later code reads. Usable means a valid CRC and a nonzero length.
bool CFirmwareReceiver::MapIsUsable(bool inIncludeBootLoader)
{
    mSortedData.BuildMemBlockEntryVec(*mKUPData, inIncludeBootLoader);
    return mSortedData.IsCRCValid() && mSortedData.GetLength() > 0;
}

bool CFirmwareReceiver::StartFirmwareDownload(const std::wstring& inPath, bool inIncludeBootLoader,
                                              unsigned char inDevice)
{
    // Only an idle or finished receiver may start; a call during a running download returns false
    // and leaves it untouched.
    std::lock_guard<std::mutex> guard(mLock);
    const tFirmwareState state = mState;
    if (state != kFirmwareState_WaitingStart && state != kFirmwareState_Succeeded && state != kFirmwareState_Closed &&
        state != kFirmwareState_Failed)
        return false;

    mProgress.ResetAll();
    mProgress.SetTitle(kTitle);
    mProgress.SetText(kReadingImage);
    mProgress.SetButtonText(kCancelButton);
    mProgress.SetActive(true);

    ResetMembers();
    mDevice = inDevice;
    mBootLoaderAsked = inIncludeBootLoader;

    std::unique_ptr<CStorageManager> storage(CStorageManagerFactory::Make());
    // If the file cannot be opened or sized, the update ends as a general failure before any KUP
    // parsing.
    CStorageFile* file = storage->OpenFile(CStoragePath(inPath), CStorageManager::kOpenReadOnly);
    int64_t size = 0;
    if (file == nullptr || file->GetSize(size) != 0) {
        storage->CloseFile(file);
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_General, false);
        return false;
    }
    // error stays -1 on success, each exception kind maps to its own error code, and the file is
    // closed on every path below.
    int error = -1;
    try {
        mKUPData.reset(new CKUPData());
        CKUPFile kup(*file, false, *mKUPData);
        kup.Load(true);
    } catch (const CBaseError&) {
        error = kFirmwareError_CantLoadKUP;
    } catch (const std::bad_alloc&) {
        error = kFirmwareError_MemoryAlloc;
    } catch (...) {
        error = kFirmwareError_General;
    }
    storage->CloseFile(file);

    // Nothing goes to the console unless every memory map the download may
    // choose is whole: blocks that overlap or no data at all end it here.
    if (error < 0) {
        // Forced means the boot loader goes in whatever version the console reports, so only the
        // full map then needs checking.
        const bool forced = mBootLoaderAsked || mKUPData->mHeader.mForceBootLoader;
        if (!MapIsUsable(true) || (!forced && !MapIsUsable(false)))
            error = kFirmwareError_CantLoadKUP;
    }
    // On failure the half-loaded data is dropped so a later start begins clean.
    if (error >= 0) {
        mKUPData.reset();
        mSortedData = CSortedKUPData();
        EndFirmwareUpdate(kFirmwareState_Failed, error, false);
        return false;
    }

    // The header's manufacturer ID, masked to 7 bits, becomes the byte HandleMessage requires in
    // replies and the one every outgoing frame carries.
    mManufacturer = mKUPData->mHeader.mManufacturerID & 0x7F;
    // From here the version reply or the deadline drives the next step; true means only that the
    // download has begun.
    EnterState(kFirmwareState_VersionRequested);
    SendVersionRequest();
    return true;
}

void CFirmwareReceiver::EventReceived(const CHandle<CEvent>& inEvent)
{
    if (!inEvent.IsValid())
        return;
    std::lock_guard<std::mutex> guard(mLock);
    // CheckAbort runs before the state filter so Cancel and Close are handled in finished states
    // too, though only when some event arrives.
    CheckAbort();
    const tFirmwareState state = mState;
    // Treats VersionRequested through Burning as one range; outside it, ticks and MIDI are
    // dropped.
    if (state < kFirmwareState_VersionRequested || state > kFirmwareState_Burning)
        return;
    if (inEvent->GetType() == kEventTick) {
        uint64_t time = 0;
        // A tick without a time field is skipped.
        if (inEvent->FindData(kEventFieldTickTime, time) == 0)
            ReceiveTick(time);
    } else if (inEvent->GetType() == kEventMIDI) {
        ReceiveMIDI(*inEvent);
    }
}

// Acts once per download on the dialog's abort request. In Succeeded or Failed the button reads
// Close and the dialog is closed, while a download not yet burning fails as cancelled.
// mCancelHandled blocks repeats until ResetMembers.
void CFirmwareReceiver::CheckAbort()
{
    const tFirmwareState state = mState;
    if (state == kFirmwareState_WaitingStart || mCancelHandled || !mProgress.AbortRequested())
        return;
    // Flashing cannot be stopped half-way.
    if (state == kFirmwareState_Burning)
        return;
    mCancelHandled = true;
    if (state == kFirmwareState_Succeeded || state == kFirmwareState_Failed)
        EndFirmwareUpdate(kFirmwareState_Closed, 0, false);
    else if (state >= kFirmwareState_VersionRequested && state <= kFirmwareState_Downloading)
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_Cancelled, false);
}

void CFirmwareReceiver::ReceiveMIDI(const CEvent& inEvent)
{
    tMIDISysExData record;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // Events that are not SysEx are ignored.
    if (!CMIDIEventConsumer::SysExOf(inEvent, record, bytes, length))
        return;
    // Only the console being updated drives the download.
    if (record.mDeviceIndex != mInputIndex.load())
        return;
    HandleMessage(bytes, length);
}

// Only these replies are processed. A version reply outside VersionRequested, like any other
// command, is dropped without failing the update.
bool CFirmwareReceiver::CommandTested(uint8_t inCommand) const
{
    switch (inCommand) {
    case F::kCmdVersionReply:
        return mState == kFirmwareState_VersionRequested;
    case F::kCmdUpdateResendReq:
    case F::kCmdReady:
    case F::kCmdDataAck:
    case F::kCmdDataResendReq:
    case F::kCmdFlashProgress:
    case F::kCmdUpdateError:
        return true;
    default:
        return false;
    }
}

// Fixed-length replies must match their length exactly, version and error replies may vary within
// their limits, and an unknown command never fits.
bool CFirmwareReceiver::LengthFits(uint8_t inCommand, uint32_t inLength)
{
    switch (inCommand) {
    case F::kCmdVersionReply:
        return inLength >= F::kVersionReplyMin && inLength <= F::kVersionReplyMax;
    case F::kCmdUpdateResendReq:
        return inLength == F::kResendReqLength;
    case F::kCmdReady:
        return inLength == F::kReadyLength;
    case F::kCmdDataAck:
    case F::kCmdDataResendReq:
    case F::kCmdFlashProgress:
        return inLength == F::kAckLength;
    case F::kCmdUpdateError:
        return inLength >= F::kErrorMin && inLength <= F::kErrorMax;
    default:
        return false;
    }
}

// Lists, per state, replies that are well formed but out of order and so end the update; for
// example, a Ready during Downloading fails with kFirmwareError_UnexpectedMsg.
bool CFirmwareReceiver::IsUnexpected(uint8_t inCommand) const
{
    switch (mState.load()) {
    case kFirmwareState_VersionRequested:
        return inCommand == F::kCmdUpdateResendReq || inCommand == F::kCmdReady || inCommand == F::kCmdDataAck ||
               inCommand == F::kCmdDataResendReq || inCommand == F::kCmdFlashProgress;
    case kFirmwareState_WaitingReady:
        return inCommand == F::kCmdDataAck || inCommand == F::kCmdDataResendReq || inCommand == F::kCmdFlashProgress;
    case kFirmwareState_Downloading:
        return inCommand == F::kCmdUpdateResendReq || inCommand == F::kCmdReady || inCommand == F::kCmdFlashProgress;
    case kFirmwareState_Burning:
        // An acknowledgement here can only repeat the last packet's: ignored.
        return inCommand == F::kCmdUpdateResendReq || inCommand == F::kCmdReady || inCommand == F::kCmdDataResendReq;
    default:
        return false;
    }
}

void CFirmwareReceiver::HandleMessage(const uint8_t* inBytes, uint32_t inLength)
{
    // Byte 1 is the manufacturer, byte 2 the host or accepted device, byte 3 the system group,
    // byte 4 the command and byte 5 the first payload byte. Six bytes is the smallest frame
    // holding a payload byte, and frames from elsewhere are ignored silently.
    if (inLength < 6 || inBytes[1] != mManufacturer ||
        (inBytes[2] != P::kHostDevice && inBytes[2] != mAcceptedDevice) || inBytes[3] != P::kGroupSystem)
        return;
    const uint8_t command = inBytes[4];
    if (!CommandTested(command))
        return;
    // A known command with the wrong length ends the update as malformed instead of being ignored.
    if (!LengthFits(command, inLength)) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_Malformed, false);
        return;
    }
    // The console's own error code is shown, and inFromConsole keeps it from being echoed back.
    if (command == F::kCmdUpdateError) {
        EndFirmwareUpdate(kFirmwareState_Failed, inBytes[5], true);
        return;
    }
    if (IsUnexpected(command)) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_UnexpectedMsg, false);
        return;
    }
    switch (command) {
    case F::kCmdVersionReply:
        HandleVersionReply(inBytes, inLength);
        break;
    case F::kCmdUpdateResendReq:
        // Update resend requests share the per-packet resend budget; once it is spent, the request
        // is ignored and only the deadline can end the wait.
        if (!CountResend())
            break;
        // The console came up in its boot loader and lost the request.
        if (QCoreApplication* app = QCoreApplication::instance())
            CProjectEvent::Post(app, QString::fromLatin1(T::kFirmwareResendReq),
                                CProjectEvent::kProjectEvent_FirmwareResendReq, 0, mToken.load());
        SendUpdateRequest();
        break;
    case F::kCmdReady:
        HandleReady(inBytes);
        break;
    case F::kCmdDataAck:
        if (mState != kFirmwareState_Burning)
            HandleAck();
        break;
    case F::kCmdDataResendReq:
        // A resend request keeps mPacketCounter, so SendPacket sends the frame already built.
        if (CountResend())
            SendPacket();
        break;
    case F::kCmdFlashProgress:
        HandleFlashProgress(inBytes[5]);
        break;
    default:
        break;
    }
}

// Counts resends against kMaxResends. BuildPacket and Restart reset the count, so the limit
// applies per packet.
bool CFirmwareReceiver::CountResend()
{
    if (mResends >= kMaxResends)
        return false;
    ++mResends;
    return true;
}

void CFirmwareReceiver::HandleVersionReply(const uint8_t* inBytes, uint32_t inLength)
{
    // The four family and member code bytes must equal the KUP header's, else the file is meant
    // for another target.
    const CKUPHeader& header = mKUPData->mHeader;
    const uint8_t* codes = inBytes + F::kVersionReplyCodes;
    if (codes[0] != header.mFamilyCodeMS || codes[1] != header.mFamilyCodeLS || codes[2] != header.mMemberCodeMS ||
        codes[3] != header.mMemberCodeLS) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_TargetMismatch, false);
        return;
    }
    // The version length byte follows a variable-length name, so its offset is
    // kVersionReplyVersionLength plus the name length byte; a name length of 6 puts it 6 bytes
    // further on.
    const uint32_t versionAt = F::kVersionReplyVersionLength + inBytes[F::kVersionReplyNameLength];
    // The version field must lie before the closing F7.
    if (versionAt + 1 >= inLength) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_Malformed, false);
        return;
    }
    const uint32_t versionLength = inBytes[versionAt];
    // Without a forced boot loader, the console's reported version, cut at the closing F7 and at
    // the first NUL, is compared with the header's boot loader version. Any difference, such as
    // "1.2" against "1.3", includes the boot loader; a zero-length version leaves it out.
    bool includeBootLoader = mBootLoaderAsked || header.mForceBootLoader;
    if (!includeBootLoader && versionLength != 0) {
        const uint32_t from = versionAt + 1;
        const uint32_t to = std::min(from + versionLength, inLength - 1);
        std::string version(reinterpret_cast<const char*>(inBytes + from), to - from);
        version = version.substr(0, version.find('\0'));
        includeBootLoader = version != NarrowText(header.mBootLoaderVersion);
    }
    if (!MapIsUsable(includeBootLoader)) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_CantLoadKUP, false);
        return;
    }
    // Address, length and CRC come from the map just chosen and feed the update request, the
    // packets and the flash request.
    mImageStartAddress = mSortedData.GetStartAddress();
    mImageTotalLength = mSortedData.GetLength();
    mImageCRC = mSortedData.GetCRC();
    EnterState(kFirmwareState_WaitingReady);
    SendUpdateRequest();
}

void CFirmwareReceiver::HandleReady(const uint8_t* inBytes)
{
    // The console reports free space and its largest packet; space below the image length fails as
    // too big.
    const uint32_t space = CMIDIUtils::UnpackUint32(inBytes + F::kReadySpace);
    uint32_t maxLength = CMIDIUtils::UnpackUint32(inBytes + F::kReadyMaxPacket);
    if (space < mImageTotalLength) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_ImageTooBig, false);
        return;
    }
    // The console's figure is a maximum: no packet is longer than the output
    // takes whole (on ALSA, what a USB-MIDI port's buffer holds).
    const CMidiProducer* producer = mProducer.load();
    maxLength =
        std::min<uint32_t>(maxLength, producer ? producer->GetMaxFrameLength() : CMidiProducer::kMaxFrameLength);
    // The raw bytes per packet are what fits, once packed to 7 bits, in the room left after the
    // fixed packet overhead. A maximum at or below the overhead gives zero and fails as malformed.
    const uint32_t bytesPerPacket = maxLength <= F::kDataPacketOverhead
                                        ? 0
                                        : static_cast<uint32_t>(CMIDIUtils::BytesNeededToUnpack7BitData(
                                              static_cast<int>(maxLength - F::kDataPacketOverhead)));
    if (bytesPerPacket == 0) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_Malformed, false);
        return;
    }
    mMaxPacketLength = maxLength;
    mBytesPerPacket = bytesPerPacket;
    // Used only for the progress figure; 1000 bytes at 100 per packet gives 11.
    mNumPackets = mImageTotalLength / mBytesPerPacket + 1;
    mTotalUnpackedDataCount = 0;
    mPacketCounter = 0;
    mLastPacketNumber = 0xFF;
    mLastPacket = false;
    // Both buffers are sized once per download: one holds a full frame, the other one packet's raw
    // bytes.
    try {
        mDataPacketBuffer.assign(mMaxPacketLength, 0);
        mUnpackedBuffer.assign(mBytesPerPacket, 0);
    } catch (const std::bad_alloc&) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_MemoryAlloc, false);
        return;
    }
    mBlockIndex = 0;
    mNIB_CurrentDestAddress = mImageStartAddress;
    // Downloading is entered only after the first packet went out; on failure SendPacket has
    // already ended the update.
    if (!SendPacket())
        return;
    EnterState(kFirmwareState_Downloading);
}

// Each acknowledgement advances to the next packet number. After the last packet it asks for
// flashing and frees the packet buffers, which burning no longer needs.
void CFirmwareReceiver::HandleAck()
{
    if (!mLastPacket) {
        ++mPacketCounter;
        SendPacket();
        return;
    }
    EnterState(kFirmwareState_Burning);
    SendFlashRequest();
    mDataPacketBuffer.clear();
    mDataPacketBuffer.shrink_to_fit();
    mUnpackedBuffer.clear();
    mUnpackedBuffer.shrink_to_fit();
}

void CFirmwareReceiver::HandleFlashProgress(uint8_t inPercent)
{
    // Each progress report pushes the deadline out by kFlashDeadlineUs, so a long burn does not
    // time out while it keeps reporting. Flashing fills the upper half of the bar: 40 percent
    // shows as 50 + 0.4 × 50 = 70.
    mDeadlineArmed = true;
    mDeadline = CPortingTime::MonotonicMicroseconds() + kFlashDeadlineUs;
    mProgress.SetPercent(CProgress::ClampPercent(50.0f + inPercent / 100.0f * 50.0f));
    if (inPercent >= 100) {
        // Before the reboot request: the console's ports go away at once.
        CFirmwareManager::UpgradeSucceeded();
        SendRebootRequest();
        EndFirmwareUpdate(kFirmwareState_Succeeded, 0, false);
    }
}

// Checks the deadline armed by the last Send. The first overrun only spends the grace, the next
// restarts the exchange once from the version request, and a further one fails with a time-out.
// Restart leaves mGrace false, so after a restart the first overrun already fails.
void CFirmwareReceiver::ReceiveTick(uint64_t inTime)
{
    ReattachIfGone();
    if (!mDeadlineArmed || inTime <= mDeadline)
        return;
    if (mGrace) {
        mGrace = false;
        return;
    }
    if (mRestartCount == 0) {
        ++mRestartCount;
        Restart();
        return;
    }
    mGrace = true;
    mDeadlineArmed = false;
    EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_TimeOut, false);
}

void CFirmwareReceiver::ReattachIfGone()
{
    // Calls the reattach handler on every tick while the producer is missing or its destination is
    // gone.
    CMidiProducer* producer = mProducer.load();
    if (mReattach && (producer == nullptr || !producer->IsDestinationPresent()))
        mReattach();
}

// Keeps the loaded KUP data but resets packet and resend state. Abort is enabled again because a
// restart may come from Burning.
void CFirmwareReceiver::Restart()
{
    mResends = 0;
    mPacketCounter = 0;
    mLastPacketNumber = 0xFF;
    mLastPacket = false;
    mProgress.SetCanBeAborted(true);
    EnterState(kFirmwareState_VersionRequested);
    SendVersionRequest();
}

// Sets the state and the dialog's text and percent. Downloading leaves the percent to BuildPacket,
// and Burning disables aborting until EndFirmwareUpdate enables it again.
void CFirmwareReceiver::EnterState(tFirmwareState inState)
{
    mState = inState;
    switch (inState) {
    case kFirmwareState_WaitingStart:
        mProgress.SetText(T::kWaitingStart);
        mProgress.SetPercent(1.0f);
        break;
    case kFirmwareState_VersionRequested:
        mProgress.SetText(T::kRequestetVersion);
        mProgress.SetPercent(5.0f);
        break;
    case kFirmwareState_WaitingReady:
        mProgress.SetText(T::kWaitingReady);
        mProgress.SetPercent(5.0f);
        break;
    case kFirmwareState_Downloading:
        mProgress.SetText(T::kDownloading);
        break;
    case kFirmwareState_Burning:
        mProgress.SetText(T::kBurning);
        mProgress.SetPercent(50.0f);
        mProgress.SetCanBeAborted(false);
        break;
    case kFirmwareState_Succeeded:
        mProgress.SetText(T::kSucceeded);
        mProgress.SetPercent(100.0f);
        mProgress.SetButtonText(kCloseButton);
        break;
    case kFirmwareState_Closed:
        mProgress.SetActive(false);
        break;
    case kFirmwareState_Failed:
        mProgress.SetButtonText(kCloseButton);
        break;
    }
}

// Clears the deadline first. A first failure gets its text and, if this side detected it between
// WaitingReady and Burning, is reported to the console. SendError re-arms the deadline, but ticks
// are ignored once the state is Failed.
void CFirmwareReceiver::EndFirmwareUpdate(tFirmwareState inState, int inError, bool inFromConsole)
{
    mDeadlineArmed = false;
    const tFirmwareState current = mState;
    const char* failure = nullptr;
    if (inState == kFirmwareState_Failed && current != kFirmwareState_Failed) {
        failure = ErrorText(inError);
        if (!inFromConsole && current >= kFirmwareState_WaitingReady && current <= kFirmwareState_Burning)
            SendError(inError, failure);
    }
    // The flag goes first: a close of the window or a quit that sees the
    // result (on the GUI thread) must not find the download still running.
    if (inState == kFirmwareState_Succeeded || inState == kFirmwareState_Closed || inState == kFirmwareState_Failed)
        CFirmwareManager::UpgradeIsFinished();
    // The failure text is set before EnterState, which for Failed changes only the button.
    if (failure)
        mProgress.SetText(failure);
    EnterState(inState);
    // Aborting is enabled in every end state so the dialog's button can close it.
    mProgress.SetCanBeAborted(true);
}

// Writes a length byte counting the text plus its terminating zero, then the text, then the zero;
// "1.0" gives 4,'1','.','0',0 and returns 5. An empty text is a single zero byte.
uint32_t CFirmwareReceiver::AppendText(uint8_t* outFrame, const std::string& inText) const
{
    const std::string text = FrameText(inText);
    if (text.empty()) {
        outFrame[0] = 0;
        return 1;
    }
    outFrame[0] = static_cast<uint8_t>(text.size() + 1);
    std::memcpy(outFrame + 1, text.data(), text.size());
    outFrame[text.size() + 1] = 0;
    return static_cast<uint32_t>(text.size() + 2);
}

// Sends to the current producer and arms the deadline even when there is no producer or the send
// throws, so a missing output ends as a time-out. A deadline of 0 is already due at the next tick.
void CFirmwareReceiver::Send(const uint8_t* inFrame, uint32_t inLength, uint64_t inDeadlineUs)
{
    if (CMidiProducer* producer = mProducer.load()) {
        try {
            producer->SpraySystemExclusive(inFrame, inLength);
        } catch (...) {
            // A failing output shows as a time-out.
        }
    }
    mDeadlineArmed = true;
    mDeadline = CPortingTime::MonotonicMicroseconds() + inDeadlineUs;
}

void CFirmwareReceiver::SendVersionRequest()
{
    // A fixed six-byte header comes first, then the request token from byte 6, then F7 at byte 11.
    uint8_t frame[F::kVersionRequestLength] = {P::kSysExStart,  mManufacturer,         mDevice,
                                               P::kGroupSystem, F::kCmdVersionRequest, F::kVersionRequestPart};
    std::memcpy(frame + 6, F::kVersionRequestToken, sizeof(F::kVersionRequestToken));
    frame[11] = P::kSysExEnd;
    Send(frame, sizeof(frame), kVersionDeadlineUs);
}

void CFirmwareReceiver::SendUpdateRequest()
{
    // The header comes first, then the start address, image length and OS build, each packed by
    // PackUint32, then the OS version text and F7. The array has room for the longest text.
    uint8_t frame[F::kUpdateRequestOverhead + F::kTextMaxLength] = {P::kSysExStart, mManufacturer, mDevice,
                                                                    P::kGroupSystem, F::kCmdUpdateRequest};
    uint32_t at = 5;
    at += CMIDIUtils::PackUint32(mImageStartAddress, frame + at);
    at += CMIDIUtils::PackUint32(mImageTotalLength, frame + at);
    at += CMIDIUtils::PackUint32(mKUPData->mHeader.mOSBuild, frame + at);
    at += AppendText(frame + at, NarrowText(mKUPData->mHeader.mOSVersion));
    frame[at++] = P::kSysExEnd;
    Send(frame, at, kUpdateDeadlineUs);
}

// Fills mDataPacketBuffer with the next packet: header, packet number, packed data length, 7-bit
// data from byte 11, an XOR checksum and F7. Download progress spans 5 to 50 percent, so packet 0
// of 9 shows 1/10 × 45 + 5 = 9.5.
bool CFirmwareReceiver::BuildPacket()
{
    mProgress.SetPercent(CProgress::ClampPercent(
        static_cast<float>(mPacketCounter + 1) / static_cast<float>(mNumPackets + 1) * 45.0f + 5.0f));
    // The remaining count is clamped so the final packet carries only the rest; mLastPacket turns
    // true once every byte is taken.
    const uint64_t left = mImageTotalLength - std::min<uint64_t>(mTotalUnpackedDataCount, mImageTotalLength);
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(mBytesPerPacket, left));
    TakeImageBytes(mUnpackedBuffer.data(), take);
    mTotalUnpackedDataCount += take;

    uint8_t* frame = mDataPacketBuffer.data();
    const uint8_t number = static_cast<uint8_t>(mPacketCounter & F::kPacketNumberMask);
    frame[0] = P::kSysExStart;
    frame[1] = mManufacturer;
    frame[2] = mDevice;
    frame[3] = P::kGroupSystem;
    frame[4] = F::kCmdDataPacket;
    frame[5] = number;
    const int packed = take == 0
                           ? 0
                           : CMIDIUtils::Convert8BitTo7Bit(mUnpackedBuffer.data(), frame + 11, static_cast<int>(take),
                                                           static_cast<int>(mMaxPacketLength - 13));
    if (packed < 0)
        return false;
    // The packed data length goes at byte 6, between the packet number and the data.
    CMIDIUtils::PackUint32(static_cast<uint32_t>(packed), frame + 6);
    const uint32_t length = static_cast<uint32_t>(packed) + F::kDataPacketOverhead;
    // The checksum covers byte 1 up to the last data byte.
    frame[length - 2] = NKXUtils::XORChecksum(frame + 1, length - 3);
    frame[length - 1] = P::kSysExEnd;
    mDataPacketLength = length;
    mLastPacketNumber = number;
    // A newly built packet starts with a fresh resend budget.
    mResends = 0;
    mLastPacket = mTotalUnpackedDataCount >= mImageTotalLength;
    return true;
}

// Compares the masked counter with the last built number. The next number builds a new packet, the
// same number resends the stored frame, and any other fails as unable to resend. After a reset
// mLastPacketNumber is 0xFF, so counter 0 counts as new when 0x100 masked by kPacketNumberMask is
// 0.
bool CFirmwareReceiver::SendPacket()
{
    const uint8_t number = static_cast<uint8_t>(mPacketCounter & F::kPacketNumberMask);
    if (number == ((mLastPacketNumber + 1u) & F::kPacketNumberMask)) {
        if (!BuildPacket()) {
            EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_General, false);
            return false;
        }
    } else if (number != mLastPacketNumber) {
        EndFirmwareUpdate(kFirmwareState_Failed, kFirmwareError_CantResendPacket, false);
        return false;
    }
    Send(mDataPacketBuffer.data(), mDataPacketLength, kPacketDeadlineUs);
    return true;
}

// Copies inCount image bytes from mNIB_CurrentDestAddress onward, walking the blocks forward from
// mBlockIndex, which never moves back. Take a block at 0x100 of size 0x20 with 0x10 stored, read
// 0x30 bytes from 0xF8: this gives 8 zeros for the gap, 0x10 copied bytes, 0x10 zeros to the
// block's end, then 8 bytes from what follows.
uint32_t CFirmwareReceiver::TakeImageBytes(uint8_t* outBytes, uint32_t inCount)
{
    const std::vector<CMemBlockEntry>& entries = mSortedData.GetEntries();
    uint32_t got = 0;
    while (got < inCount) {
        const uint64_t address = mNIB_CurrentDestAddress;
        while (mBlockIndex < entries.size() &&
               address >= uint64_t(entries[mBlockIndex].GetAddress()) + entries[mBlockIndex].GetDataSize())
            ++mBlockIndex;
        const uint32_t want = inCount - got;
        uint32_t run = want;
        // Past the last block, the rest reads as zeros.
        if (mBlockIndex == entries.size()) {
            std::memset(outBytes + got, 0, run);
        } else {
            const CMemBlockEntry& entry = entries[mBlockIndex];
            if (address < entry.GetAddress()) {
                // A gap between blocks reads as zeros.
                run = static_cast<uint32_t>(std::min<uint64_t>(want, entry.GetAddress() - address));
                std::memset(outBytes + got, 0, run);
            } else {
                const uint32_t offset = static_cast<uint32_t>(address - entry.GetAddress());
                const uint32_t stored = entry.GetStoredSize();
                if (offset < stored && entry.GetData() != nullptr) {
                    run = std::min(want, stored - offset);
                    std::memcpy(outBytes + got, entry.GetData() + offset, run);
                } else {
                    // Past the stored bytes the block is zeros up to its size.
                    run = std::min(want, entry.GetDataSize() - offset);
                    std::memset(outBytes + got, 0, run);
                }
            }
        }
        got += run;
        mNIB_CurrentDestAddress += run;
    }
    return got;
}

void CFirmwareReceiver::SendFlashRequest()
{
    uint8_t frame[F::kFlashRequestLength] = {P::kSysExStart, mManufacturer, mDevice, P::kGroupSystem,
                                             F::kCmdStartFlashReq};
    // The image CRC goes in at byte 5 and F7 at byte 8.
    CMIDIUtils::PackUint16(mImageCRC, frame + 5);
    frame[8] = P::kSysExEnd;
    Send(frame, sizeof(frame), kFlashDeadlineUs);
}

void CFirmwareReceiver::SendError(int inCode, const char* inText)
{
    // The error code is masked to a 7-bit data byte, followed by the text and F7.
    uint8_t frame[F::kErrorOverhead + F::kTextMaxLength] = {
        P::kSysExStart,  mManufacturer,      mDevice,
        P::kGroupSystem, F::kCmdUpdateError, static_cast<uint8_t>(inCode & 0x7F)};
    uint32_t at = 6;
    at += AppendText(frame + at, inText);
    frame[at++] = P::kSysExEnd;
    Send(frame, at, 0);
}

// Sent with a zero deadline; the update is ended right after, so no tick acts on it.
void CFirmwareReceiver::SendRebootRequest()
{
    const uint8_t frame[F::kRebootRequestLength] = {P::kSysExStart,  mManufacturer,    mDevice,
                                                    P::kGroupSystem, F::kCmdRebootReq, P::kSysExEnd};
    Send(frame, sizeof(frame), 0);
}
