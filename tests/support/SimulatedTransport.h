#pragma once

#include "SimulatedConsole.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace NKDATest {

// Frame rates as MIDI timecode codes them.
enum : uint8_t { kSimRate24 = 0, kSimRate25 = 1, kSimRate2997Drop = 2, kSimRate30 = 3 };

// A timecode label: hours, minutes, seconds, frames.
struct stSimTimecode {
    int mHours = 0;
    int mMinutes = 0;
    int mSeconds = 0;
    int mFrames = 0;
    bool operator==(const stSimTimecode& inOther) const
    {
        return mHours == inOther.mHours && mMinutes == inOther.mMinutes && mSeconds == inOther.mSeconds &&
               mFrames == inOther.mFrames;
    }
    bool operator!=(const stSimTimecode& inOther) const { return !(*this == inOther); }
};

// One run of MIDI timecode.
struct stSimTimecodeRun {
    uint8_t mRate = kSimRate25;
    stSimTimecode mStart;    // the time the first sequence of eight quarter frames carries
    bool mBackward = false;  // pieces 7 to 0, each sequence two frames earlier
    uint32_t mSequences = 0; // 0: until StopTimecode
    bool mRealTime = false;  // a quarter frame every quarter of a frame; else at once
    bool mFullFrameFirst = false;
};

// The console's transport and its MIDI timecode:
//   console.AddService<CSimulatedTransport>();
// Transport commands (misc 1A) set the state and are answered with the status
// message (misc 1B); a status request (1A 1F) only gets the status. SetStatus
// sends the status when it changes, as a console does when its transport is
// worked on its own surface. Timecode goes out on the console's third port,
// one quarter frame (F1 dd) per packet: forward, sequence n carries
// start + 2n frames and its pieces 0 to 7 stand for the times T, T + 1/4, ...
// T + 7/4; backward, sequence n carries start - 2n and its pieces 7 to 0
// stand for T + 6/4 down to T - 1/4.
class CSimulatedTransport : public CSimulatedConsoleService
{
public:
    explicit CSimulatedTransport(CSimulatedConsole& inConsole);
    ~CSimulatedTransport() override;

    uint8_t GetStatus() const;
    void SetStatus(uint8_t inStatus);
    // The command bytes received, in order (requests included).
    std::vector<uint8_t> GetCommands() const;

    void StartTimecode(const stSimTimecodeRun& inRun);
    void StopTimecode();
    bool WaitTimecodeDone(int inTimeoutMs = 30000);
    // The time of every sequence sent in full, in order.
    std::vector<stSimTimecode> GetSentSequences() const;
    void SendFullFrame(const stSimTimecode& inTime, uint8_t inRate);

    // Timecode arithmetic of its own, kept apart from the host's.
    static int LabelsPerSecond(uint8_t inRate);
    static uint32_t FramesPerDay(uint8_t inRate);
    static uint32_t ToFrameCount(const stSimTimecode& inTime, uint8_t inRate);
    static stSimTimecode FromFrameCount(int64_t inCount, uint8_t inRate); // modulo a day
    static tBytes QuarterFrame(int inPiece, const stSimTimecode& inTime, uint8_t inRate);
    static tBytes FullFrame(const stSimTimecode& inTime, uint8_t inRate);
    static tBytes StatusMessage(uint8_t inStatus, uint8_t inDeviceByte);

private:
    void AnswerCommand(CSimulatedConsole& inConsole, const tBytes& inRequest);
    void Run(stSimTimecodeRun inRun);

    CSimulatedConsole& mConsole;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    uint8_t mStatus;
    std::vector<uint8_t> mCommands;
    std::vector<stSimTimecode> mSent;
    bool mRunning;
    bool mStop;
    std::thread mThread;
};

} // namespace NKDATest
