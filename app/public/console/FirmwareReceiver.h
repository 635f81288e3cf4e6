#pragma once

#include "ConnectionManager.h"
#include "EventReceiver.h"
#include "KUPData.h"
#include "SortedKUPData.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMidiProducer;
class CProgress;

enum tFirmwareState : int {
    kFirmwareState_WaitingStart = 0,
    kFirmwareState_VersionRequested = 1,
    kFirmwareState_WaitingReady = 2,
    kFirmwareState_Downloading = 3,
    kFirmwareState_Burning = 4,
    kFirmwareState_Succeeded = 5,
    kFirmwareState_Closed = 6,
    kFirmwareState_Failed = 7
};

// Error codes; the same codes travel in the error message in both directions.
enum tFirmwareError : int {
    kFirmwareError_Cancelled = 0,
    kFirmwareError_BadDataTransfer = 1,
    kFirmwareError_FlashFailed = 2,
    kFirmwareError_UnexpectedMsg = 3,
    kFirmwareError_ImageTooBig = 4,
    kFirmwareError_CantResendPacket = 5,
    kFirmwareError_General = 6,
    kFirmwareError_TimeOut = 7,
    kFirmwareError_Malformed = 8,
    kFirmwareError_MemoryAlloc = 9,
    kFirmwareError_CantLoadKUP = 11,
    kFirmwareError_TargetMismatch = 12
};

namespace NS_FirmwareReceiver {
extern const char* const kWaitingStart;
extern const char* const kRequestetVersion;
extern const char* const kWaitingReady;
extern const char* const kDownloading;
extern const char* const kBurning;
extern const char* const kSucceeded;
extern const char* const kUpdateCancelled;
extern const char* const kBadDataTransfer;
extern const char* const kFlashFailed;
extern const char* const kUnexpectedMsg;
extern const char* const kImageTooBig;
extern const char* const kCantResendPacket;
extern const char* const kGeneralError;
extern const char* const kTimeOut;
extern const char* const kMalformedMessage;
extern const char* const kMemoryAllocError;
extern const char* const kCantLoadKUP;
extern const char* const kTargetMismatch;
extern const char* const kUndefinedError;
extern const char* const kFirmwareResendReq;
} // namespace NS_FirmwareReceiver

// Downloads a firmware image into one console over the group-20 messages:
// version request, update request, data packets, flashing and reboot. Its
// state machine runs on the event-queue thread, driven by the console's
// replies and the queue's ticks; it reports through a CProgress.
class CFirmwareReceiver : public CEventReceiver
{
public:
    enum : uint64_t {
        kVersionDeadlineUs = 20000000,
        kUpdateDeadlineUs = 5000000,
        kPacketDeadlineUs = 20000000,
        kFlashDeadlineUs = 20000000
    };
    // Resend requests answered per packet (or per update request).
    enum : int { kMaxResends = 5 };

    CFirmwareReceiver(int inQueueID, CProgress& inProgress, unsigned char inAcceptedDevice);
    ~CFirmwareReceiver() override;

    // Takes the producer of the console's current output; only that
    // console's control input may drive the download from now on.
    void UpdateCurrentMidiProducer(tToken inToken);
    // Only in states 0, 5, 6 and 7. False when the image could not be
    // loaded (the download has then ended with its error).
    bool StartFirmwareDownload(const std::wstring& inPath, bool inIncludeBootLoader, unsigned char inDevice);

    // Called on the event-queue thread, at most once a tick, while the
    // console's output has gone away during a download (the console
    // re-enumerates when it reboots): the owner re-attaches the ports on the
    // GUI thread and calls UpdateCurrentMidiProducer.
    void SetReattachHandler(std::function<void()> inHandler);

    void EventReceived(const CHandle<CEvent>& inEvent) override;

    tFirmwareState GetState() const { return mState.load(); }
    // The text of an error code.
    static const char* ErrorText(int inCode);
    // The text field of a frame: cut to 125 characters when longer than
    // 126, every byte of 0x80 or above as '?'.
    static std::string FrameText(const std::string& inText);

    // For tests and benchmarks: the download's figures once the console is
    // ready.
    uint32_t GetMaxPacketLength() const { return mMaxPacketLength; }
    uint32_t GetBytesPerPacket() const { return mBytesPerPacket; }
    uint32_t GetNumberOfPackets() const { return mNumPackets; }

private:
    void ResetMembers();
    void ReceiveMIDI(const CEvent& inEvent);
    void ReceiveTick(uint64_t inTime);
    void CheckAbort();
    void HandleMessage(const uint8_t* inBytes, uint32_t inLength);
    void HandleVersionReply(const uint8_t* inBytes, uint32_t inLength);
    void HandleReady(const uint8_t* inBytes);
    void HandleAck();
    void HandleFlashProgress(uint8_t inPercent);
    bool IsUnexpected(uint8_t inCommand) const;
    static bool LengthFits(uint8_t inCommand, uint32_t inLength);
    bool CommandTested(uint8_t inCommand) const;

    void EnterState(tFirmwareState inState);
    void EndFirmwareUpdate(tFirmwareState inState, int inError, bool inFromConsole);
    void Restart();
    // False once the resends allowed for the frame sent last are used up.
    bool CountResend();

    void SendVersionRequest();
    void SendUpdateRequest();
    bool SendPacket();
    void SendFlashRequest();
    void SendError(int inCode, const char* inText);
    void SendRebootRequest();
    void Send(const uint8_t* inFrame, uint32_t inLength, uint64_t inDeadlineUs);
    uint32_t AppendText(uint8_t* outFrame, const std::string& inText) const;
    bool BuildPacket();
    uint32_t TakeImageBytes(uint8_t* outBytes, uint32_t inCount);
    bool MapIsUsable(bool inIncludeBootLoader);
    void ReattachIfGone();

    // Held by the event handling and by the GUI thread's calls.
    std::mutex mLock;
    std::function<void()> mReattach;
    CProgress& mProgress;
    int mQueueID;
    std::atomic<CMidiProducer*> mProducer;
    std::atomic<uint32_t> mInputIndex;
    std::atomic<tToken> mToken;

    std::unique_ptr<CKUPData> mKUPData;
    CSortedKUPData mSortedData;
    bool mBootLoaderAsked;
    std::atomic<tFirmwareState> mState;

    uint32_t mImageStartAddress;
    uint32_t mImageTotalLength;
    uint16_t mImageCRC;

    uint32_t mMaxPacketLength;
    uint32_t mBytesPerPacket;
    uint32_t mNumPackets;
    std::vector<uint8_t> mDataPacketBuffer;
    std::vector<uint8_t> mUnpackedBuffer;
    uint32_t mDataPacketLength;
    uint64_t mTotalUnpackedDataCount;
    uint32_t mPacketCounter;
    uint8_t mLastPacketNumber;
    bool mLastPacket;

    size_t mBlockIndex;
    uint32_t mNIB_CurrentDestAddress;

    uint8_t mManufacturer;
    uint8_t mDevice;
    uint8_t mAcceptedDevice;

    bool mDeadlineArmed;
    uint64_t mDeadline;
    bool mGrace;
    int mRestartCount;
    bool mCancelHandled;
    // Resend requests answered since the last new packet: past a few, the
    // deadline of the frame sent last runs out as if the console were silent.
    int mResends;
};
