#pragma once

#include "SimulatedConsole.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NKDATest {

// The console's side of a firmware update (group 20): asked to update while
// running its firmware it reboots into its boot loader; the boot loader
// announces itself with resend requests until the host speaks, says it is
// ready, takes the data packets with their checks, flashes with progress
// and, asked to, reboots into the new firmware. Every reboot removes the
// console's ports and adds them again, under new ids, after a delay.
class CSimulatedFirmware : public CSimulatedConsoleService
{
public:
    enum tStage { kStageUpdateRequest, kStageFirstPacket, kStageFlash };

    CSimulatedFirmware(CSimulatedConsole& inConsole);
    ~CSimulatedFirmware() override;

    // What the boot loader's ready message says.
    void SetReady(uint32_t inSpace, uint32_t inMaxPacketLength);
    void SetRebootDelay(int inMilliseconds);
    // Resend requests of the fresh boot loader, this far apart.
    void SetAnnounceInterval(int inMilliseconds);
    // Fault knobs.
    void SetRebootNeverReturns(bool inNever);
    // Answers that stage with the error message and this code; -1 none.
    void FailAt(tStage inStage, int inCode);
    // Stops answering once flashing has reached this percent; -1 never.
    void StallFlashAt(int inPercent);
    // Percent steps of the flash progress (100 is always sent last).
    void SetFlashStep(int inPercent);
    // The acknowledgement of the packet that completes the image goes out
    // twice.
    void SetRepeatLastAck(bool inRepeat);
    // Every data packet is asked for again, as if each arrived damaged.
    void SetRefuseEveryPacket(bool inRefuse);

    // What happened.
    int GetRebootCount() const { return mReboots.load(); }
    bool IsInBootLoader() const;
    // The image flashed last (the range announced, as received), and its
    // start address.
    std::vector<uint8_t> GetFlashedImage() const;
    uint32_t GetFlashedStart() const;
    bool HasFlashed() const;
    size_t GetPacketsAccepted() const;
    // Bytes 1 to the end of every update request received.
    std::vector<tBytes> GetUpdateRequests() const;

private:
    enum tSession { kIdle, kAwaitingPackets, kReceiving, kFlashing };

    void OnVersionRequest(const tBytes& inRequest);
    void OnUpdateRequest(const tBytes& inRequest);
    void OnPacket(const tBytes& inRequest);
    void OnFlashRequest(const tBytes& inRequest);
    void OnReboot(const tBytes& inRequest);
    void Reboot(bool inIntoBootLoader);
    void Announce();
    void SendError(uint8_t inCode);
    tBytes Frame(uint8_t inCommand) const;
    void Finish(tBytes& ioFrame) const;
    bool Failing(tStage inStage, uint8_t& outCode);

    CSimulatedConsole& mConsole;
    mutable std::mutex mLock;
    uint32_t mSpace;
    uint32_t mMaxPacketLength;
    int mRebootDelayMs;
    int mAnnounceMs;
    bool mNeverReturns;
    int mFailStage;
    int mFailCode;
    int mStallAt;
    int mFlashStep;
    bool mRepeatLastAck = false;
    bool mRefuseEveryPacket = false;

    tSession mSession;
    uint32_t mStart;
    uint32_t mLength;
    uint32_t mBuild;
    std::string mVersion;
    uint8_t mExpected;
    size_t mAccepted;
    std::vector<uint8_t> mImage;
    std::vector<uint8_t> mFlashed;
    uint32_t mFlashedStart;
    bool mHasFlashed;
    std::vector<tBytes> mUpdateRequests;
    std::atomic<int> mReboots;
    // Brings the ports back after a reboot and lets the boot loader announce
    // itself.
    std::thread mWorker;
    std::atomic<bool> mStop;
};

} // namespace NKDATest
