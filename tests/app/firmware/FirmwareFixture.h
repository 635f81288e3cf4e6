/*
 * Shared test support for the firmware download: a progress recorder, a standard test image with
 * the flash contents it should produce, and a gtest fixture around a simulated console host.
 * Start() adds the consoles with their firmware services, starts the host and searches, and keeps
 * the first console's token as the target. Manager() and Receiver() aim the download at that
 * token, and Requests() and Inject() read and feed the console's traffic. TearDown releases the
 * manager, then the test's receiver, then stops the host.
 */
#pragma once

#include "ConsoleSimulatorHost.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "FirmwareImageWriter.h"
#include "FirmwareManager.h"
#include "FirmwareReceiver.h"
#include "PortingTime.h"
#include "Progress.h"
#include "SimulatedFirmware.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace NKDATest {

// Everything the download tells its progress window, from any thread.
class CRecordingProgress : public CProgress
{
public:
    // Each setter takes the lock through Set, so the download's thread and the test thread never
    // touch the recorded values at once.
    void SetActive(bool inShow) override
    {
        // The lambda captures by reference but runs inside Set before the call returns, so inShow
        // is still alive.
        Set([&]() { mActive = inShow; });
    }
    void SetTitle(const char* inTitle) override
    {
        Set([&]() { mTitle = inTitle; });
    }
    void SetPercent(float inPercent) override
    {
        Set([&]() { mPercents.push_back(inPercent); });
    }
    void SetText(const char* inText) override
    {
        Set([&]() { mTexts.push_back(inText); });
    }
    void SetButtonText(const char* inText) override
    {
        Set([&]() { mButton = inText; });
    }
    void SetCanBeAborted(bool inCan) override
    {
        Set([&]() { mCanBeAborted = inCan; });
    }
    // Read without the lock: mAbort is atomic, so a test may set it from any thread.
    bool AbortRequested() override { return mAbort.load(); }

    std::string LastText() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mTexts.empty() ? std::string() : mTexts.back();
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mTexts;
    }
    std::vector<float> Percents() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mPercents;
    }
    float LastPercent() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Returns -1 before any percent has been reported, which no real report would be.
        return mPercents.empty() ? -1.0f : mPercents.back();
    }
    bool CanBeAborted() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mCanBeAborted;
    }
    std::string Button() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mButton;
    }
    bool Active() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mActive;
    }

    // Public so a test can request an abort directly; the download only learns of it by polling
    // AbortRequested.
    std::atomic<bool> mAbort{false};

private:
    template <class F>
    void Set(F inChange)
    {
        std::lock_guard<std::mutex> guard(mLock);
        inChange();
    }

    mutable std::mutex mLock;
    std::vector<std::string> mTexts;
    std::vector<float> mPercents;
    std::string mTitle;
    std::string mButton;
    bool mActive = false;
    // True until the download says otherwise.
    bool mCanBeAborted = true;
};

// An image for the simulated KX-1600 (build 0x12345, firmware 1.50, boot
// loader BL1.02): a firmware block, a gap, a block with a zero tail, and a
// boot-loader image below them.
inline stTestFirmware StandardImage()
{
    stTestFirmware firmware;
    // Build and version differ from the console's, so by default the image counts as newer.
    firmware.mHeader.mOSBuild = 0x12400;
    firmware.mHeader.mOSVersion = u"1.60";
    firmware.mHeader.mBootLoaderVersion = u"BL1.02";
    firmware.mHeader.mIncludesBootLoader = true;
    std::vector<uint8_t> code(700);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<uint8_t>(i * 7 + 3);
    stTestImage os;
    os.mBlocks.push_back(MakeBlock(0x10000, code));
    stTestBlock tail = MakeBlock(0x10300, std::vector<uint8_t>(40, 0xA5));
    // The block declares 64 bytes but stores 40, and the rest must arrive as zeros.
    tail.mDataSize = 64; // 24 zeros after the stored bytes
    os.mBlocks.push_back(tail);
    stTestImage loader;
    loader.mPobs = true;
    loader.mBlocks.push_back(MakeBlock(0x8000, std::vector<uint8_t>(100, 0x3C)));
    firmware.mImages = {os, loader};
    return firmware;
}

// The address range the console must end up with: blocks in address order,
// stored bytes then zeros, gaps as zeros.
inline std::vector<uint8_t> ExpectedRange(const stTestFirmware& inFirmware, bool inBootLoader, uint32_t* outStart)
{
    // Keyed by address, so blocks come out in address order, and a later block at the same address
    // replaces an earlier one.
    std::map<uint32_t, const stTestBlock*> blocks;
    for (const stTestImage& image : inFirmware.mImages) {
        // Boot-loader images (mPobs) are left out unless the range should include them.
        if (image.mPobs && !inBootLoader)
            continue;
        for (const stTestBlock& block : image.mBlocks)
            blocks[block.mAddress] = &block;
    }
    std::vector<uint8_t> range;
    // With no blocks the result is empty and outStart is left untouched.
    if (blocks.empty())
        return range;
    const uint32_t start = blocks.begin()->first;
    // The end is the highest block's address plus its declared size, so its zero tail counts. For
    // the standard image without the boot loader, 0x10300 + 64 - 0x10000 gives 832 bytes.
    const uint32_t end = blocks.rbegin()->first + blocks.rbegin()->second->mDataSize;
    // Zero-filled first, so gaps and tails need no separate pass; only the stored bytes are copied
    // over.
    range.assign(end - start, 0);
    for (const auto& entry : blocks)
        std::copy(entry.second->mData.begin(), entry.second->mData.end(), range.begin() + (entry.first - start));
    if (outStart)
        *outStart = start;
    return range;
}

// One simulated console with its firmware side, found by the host.
class CFirmwareFixture : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE(mFolder.isValid()); }

    void TearDown() override
    {
        // The download listens on the host's queue: it goes first.
        CFirmwareManager::Destroy();
        // Goes before mHost.Stop, like the manager. If it survived, it would still be destroyed
        // before mProgress, which it reports to, because it is declared later.
        mReceiver.reset();
        mHost.Stop();
    }

    void Start(const stConsoleConfig& inConfig = stConsoleConfig(), size_t inConsoles = 1)
    {
        // inConsoles must be at least one, since mConsoles[0] is read below.
        for (size_t i = 0; i < inConsoles; ++i) {
            CSimulatedConsole& console = mHost.AddConsole(inConfig);
            mConsoles.push_back(&console);
            mFirmwares.push_back(&console.AddService<CSimulatedFirmware>());
        }
        mConsole = mConsoles[0];
        mFirmware = mFirmwares[0];
        mHost.Start();
        // A failed ASSERT here only leaves Start; the calling test then runs on with whatever
        // state was reached.
        ASSERT_TRUE(mHost.Search());
        ASSERT_EQ(mHost.Connections().GetMixerTokens().size(), inConsoles);
        mToken = mHost.Connections().GetMixerTokens()[0];
        // Clears the logs after the search, so later Requests() calls see only what the test
        // itself causes.
        for (CSimulatedConsole* console : mConsoles)
            console->ClearLog();
    }

    std::wstring WriteImage(const stTestFirmware& inFirmware, const std::string& inName = "image.kup")
    {
        const std::string path = mFolder.path().toStdString() + "/" + inName;
        EXPECT_TRUE(WriteFileBytes(path, FirmwareImageBytes(inFirmware)));
        // Widens byte by byte, so only ASCII paths survive the conversion unchanged.
        return std::wstring(path.begin(), path.end());
    }

    // A receiver of the test's own, pointed at the first console.
    CFirmwareReceiver& Receiver()
    {
        // Made once and then reused; it reports to mProgress.
        if (!mReceiver) {
            mReceiver.reset(new CFirmwareReceiver(kKDAEventQueueID, mProgress, 0x7F));
            mReceiver->UpdateCurrentMidiProducer(mToken);
        }
        return *mReceiver;
    }

    CFirmwareManager& Manager()
    {
        CFirmwareManager* manager = CFirmwareManager::Instance();
        // Sets the target on every call, because the manager is a shared instance that an earlier
        // step may have pointed elsewhere.
        manager->SetTargetMixerToken(mToken);
        return *manager;
    }

    bool WaitForState(CFirmwareReceiver& inReceiver, tFirmwareState inState, int inTimeoutMs = 20000)
    {
        return WaitUntil([&]() { return inReceiver.GetState() == inState; }, inTimeoutMs);
    }

    // A queue tick with a chosen time, as if that much time had passed.
    void PostTick(uint64_t inAfterUs)
    {
        // The tick carries now plus inAfterUs as raw bytes, so code that reads the tick time sees
        // that much time pass without waiting.
        const uint64_t time = CPortingTime::MonotonicMicroseconds() + inAfterUs;
        CEventManager::Instance().PostEvent(
            CEventFactory::MakeEvent(kEventTick, 0, CEventData(kEventFieldTickTime, sizeof(time), &time)));
    }

    // Group-20 requests the console received, by command.
    std::vector<tBytes> Requests(uint8_t inCommand, CSimulatedConsole* inConsole = nullptr) const
    {
        std::vector<tBytes> found;
        for (const tBytes& request : (inConsole ? inConsole : mConsole)->GetRequests()) {
            // Checking size first ensures index 4 exists: byte 3 selects group 0x20 and byte 4 the
            // command.
            if (request.size() > 4 && request[3] == 0x20 && request[4] == inCommand)
                found.push_back(request);
        }
        return found;
    }

    // A message from the console, sent as it is.
    void Inject(const tBytes& inFrame, CSimulatedConsole* inConsole = nullptr)
    {
        // Send must return 0, or the test stops here.
        ASSERT_EQ(0, (inConsole ? inConsole : mConsole)->Send(inFrame));
    }

    QTemporaryDir mFolder;
    CConsoleSimulatorHost mHost;
    std::vector<CSimulatedConsole*> mConsoles;
    std::vector<CSimulatedFirmware*> mFirmwares;
    CSimulatedConsole* mConsole = nullptr;
    CSimulatedFirmware* mFirmware = nullptr;
    tToken mToken = kNoToken;
    CRecordingProgress mProgress;
    std::unique_ptr<CFirmwareReceiver> mReceiver;
};

} // namespace NKDATest
