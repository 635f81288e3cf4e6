#pragma once

#include "ConnectionManager.h"
#include "EventReceiver.h"
#include "PortingLock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The queue every console service listens on.
constexpr int kKDAEventQueueID = static_cast<int>(0xF00000F7);

// Builds the consoles' storage and metering frames in one buffer, keeps each
// console's last frame for resending, and routes what the consoles send: the
// version replies to the connection manager, the storage replies to the
// project manager, lost ports to the application. Sends come from any
// thread; events arrive on the event-queue thread.
class CKXCommunicator : public CEventReceiver
{
public:
    enum : uint32_t {
        kFrameBufferSize = 512,
        kLastFrameSize = 515,
        kReplyWatchPeriodUs = 500000
    };

    // One console's side of the link, made on first use and kept for the run.
    class CPerMixerData
    {
    public:
        explicit CPerMixerData(tToken inToken);

        tToken GetToken() const { return mToken; }
        uint8_t GetStorageReqToken() const { return mStorageReqToken; }
        // Advances the storage request token (126 is followed by 0) and
        // returns the new value.
        uint8_t NextStorageReqToken();

        const uint8_t* GetLastFrame() const { return mLastFrame; }
        uint32_t GetLastFrameLength() const { return mLastFrameLen; }
        void SetLastFrame(const uint8_t* inFrame, uint32_t inLength);

        const std::string& GetLastDirPath() const { return mLastDirPath; }
        void SetLastDirPath(const std::string& inPath) { mLastDirPath = inPath; }

        bool IsReplyWatchArmed() const { return mWatchArmed.load(); }

    private:
        friend class CKXCommunicator;

        tToken mToken;
        uint8_t mStorageReqToken;
        uint8_t mLastFrame[kLastFrameSize];
        uint32_t mLastFrameLen;
        std::string mLastDirPath;

        // The reply watch keeps its own copy of the request it guards, so that
        // frames sent after it are never repeated in its place.
        std::atomic<bool> mWatchArmed;
        std::atomic<uint64_t> mWatchDeadline;
        uint8_t mWatchCommand;
        uint8_t mWatchFrame[kLastFrameSize];
        uint32_t mWatchFrameLen;
    };

    explicit CKXCommunicator(CConnectionManager& inConnections);
    ~CKXCommunicator() override;

    // Null for a token the connection manager does not know.
    CPerMixerData* PerMixerData(tToken inToken);
    // 0 for an unknown token.
    uint8_t GetStorageReqToken(tToken inToken);

    // Sends the frame in the buffer (mFrameLen bytes) to the console after
    // writing its checksum, and keeps it as the console's last frame. -1, with
    // nothing sent or kept, when the token is unknown or the frame is
    // malformed (shorter than 8 or longer than the buffer, not F0 ... F7, or
    // a body byte of 0x80 or more); -1 after keeping it when the console has
    // no open output. With an awaited reply command (a storage reply letter)
    // the reply watch is armed with this frame before it leaves, so that the
    // reply cannot come first.
    int outputBuf(tToken inToken, uint8_t inAwaitedReply = 0);
    // Sends the console's last frame again; -1 when there is none.
    int OutputPrevBuf(tToken inToken);

    // Metering on or off: F0 7D 7F 21 01 19 on cs F7.
    int SendMeterControl(tToken inToken, bool inOn);

    // The version-information request for one output.
    int RequestMixerInfo(tVersionRequestCode inCode, uint32_t inOutputIndex, tToken inToken);
    // Asks every output for the part its console runs.
    void SendVersionInfoRequest();
    static bool isVersionInfoResponse(const uint8_t* inBytes, uint32_t inLength);

    // The reply watch (armed by outputBuf) sends its copy of the guarded
    // request again every 500 ms until a storage reply with the awaited
    // command comes from that console, or until this is called: when the
    // exchange it belongs to ends or is given up.
    void DisarmReplyWatch(tToken inToken);

    void EventReceived(const CHandle<CEvent>& inEvent) override;

protected:
    // The frame being built, written under the frame lock.
    uint8_t mFrameBuf[kFrameBufferSize];
    uint32_t mFrameLen;
    CPortingLock mFrameLock;

private:
    CPerMixerData* FindPerMixerData(tToken inToken);
    int SendToMixer(tToken inToken, const uint8_t* inFrame, uint32_t inLength);
    void ReceiveMIDI(const CEvent& inEvent);
    void ReceiveTick(const CEvent& inEvent);

    CConnectionManager& mConnections;
    std::map<tToken, std::unique_ptr<CPerMixerData>> mPerMixerData;
};
