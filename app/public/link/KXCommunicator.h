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
    enum : uint32_t { kFrameBufferSize = 512, kLastFrameSize = 515, kReplyWatchPeriodUs = 500000 };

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

    // Card storage requests. Each is built in the frame buffer, sent with
    // outputBuf and kept as the console's last frame; 0 when it went out, -1
    // when it was not sent: an unknown console, a text over 255 bytes or
    // with a byte outside 1..127, or a frame over 512 bytes. A refused
    // request changes nothing: no token advances, no frame or path is kept.
    int RequestCFInfo(tToken inToken, uint8_t inKind);
    int RequestNumOfProject(tToken inToken);
    // Arms the reply watch for 'D'.
    int RequestProjectEntry(tToken inToken, uint32_t inIndex);
    int RequestCurrentProject(tToken inToken);
    // With a new request token; the path is kept for ResendDirectoryRequest.
    int RequestDirectory(tToken inToken, const std::string& inPath);
    // The kept path again, with a new request token; -1 when none is kept.
    int ResendDirectoryRequest(tToken inToken);
    int RequestFile(tToken inToken, const std::string& inPath);
    // With a new request token.
    int SendFileRequest(tToken inToken);
    int RequestDeleteFile(tToken inToken, const std::string& inPath, bool inFirstFlag, bool inSecondFlag);
    // 1 take, 0 release, 2 release after a restore or a delete.
    int RequestExclusiveAccess(tToken inToken, uint8_t inMode);
    int RequestRenameProject(tToken inToken, const std::string& inOldName, const std::string& inNewName);
    // The flags do not reach the frame.
    int RequestDeleteProject(tToken inToken, const std::string& inName, bool inFirstFlag = false,
                             bool inSecondFlag = false);
    int SendAckNak(tToken inToken, uint8_t inPacket, uint8_t inCode, const std::string& inText);
    // inData holds inLength bytes already in 7-bit form.
    int SendFilePacket(tToken inToken, const uint8_t* inData, uint32_t inLength, uint8_t inPacket);
    int SendEoFilePacket(tToken inToken, uint8_t inPacket);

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
    class CRequestBody;
    enum tRequestToken { kNoRequestToken, kCurrentRequestToken, kNewRequestToken };

    // Frames F0 7D 7F 21 00 inCommand, the body, checksum and F7, and sends
    // it. With a request token, the body's first byte is replaced by it.
    int SendStorageRequest(tToken inToken, uint8_t inCommand, const CRequestBody& inBody, tRequestToken inRequestToken,
                           uint8_t inAwaitedReply = 0, const std::string* inDirPath = nullptr);
    CPerMixerData* FindPerMixerData(tToken inToken);
    int SendToMixer(tToken inToken, const uint8_t* inFrame, uint32_t inLength);
    void ReceiveMIDI(const CEvent& inEvent);
    void ReceiveTick(const CEvent& inEvent);

    CConnectionManager& mConnections;
    std::map<tToken, std::unique_ptr<CPerMixerData>> mPerMixerData;
};
