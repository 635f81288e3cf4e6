#include "FirmwareFixture.h"

#include "CRC16.h"
#include "MIDIUtils.h"
#include "MidiManager.h"

#include <gmock/gmock.h>

using namespace NKDATest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string Text(const char* inText)
{
    return std::string(inText);
}

// F0 7D 7F 20 cmd ... F7 from the console.
tBytes ConsoleFrame(uint8_t inCommand, std::vector<uint8_t> inBody = {})
{
    tBytes frame(inBody.size() + 6, 0xF7);
    const uint8_t head[] = {0xF0, 0x7D, 0x7F, 0x20, inCommand};
    std::copy(head, head + 5, frame.begin());
    std::copy(inBody.begin(), inBody.end(), frame.begin() + 5);
    return frame;
}

tBytes Packed32(uint32_t inValue)
{
    uint8_t packed[5];
    CMIDIUtils::PackUint32(inValue, packed);
    return tBytes(packed, packed + 5);
}

// The console's version of the update after its reboot, asked as at start-up.
void ExpectConsoleRuns(CConsoleSimulatorHost& ioHost, CSimulatedConsole& inConsole, CSimulatedFirmware& inFirmware,
                       tToken inToken, const std::wstring& inVersion, uint32_t inBuild)
{
    // Into the boot loader and back into the firmware.
    ASSERT_TRUE(WaitUntil([&]() { return inFirmware.GetRebootCount() == 2 && inConsole.IsConnected(); }, 20000));
    CConnectionManager& connections = ioHost.Connections();
    const uint32_t input = static_cast<uint32_t>(connections.GetCurrentMidiInPort(inToken));
    const uint32_t output = static_cast<uint32_t>(connections.GetCurrentMidiOutPort(inToken));
    ASSERT_TRUE(WaitUntil(
        [&]() {
            return CMidiManager::Instance()->ReattachInputDevice(input) >= 0 &&
                   CMidiManager::Instance()->ReattachOutputDevice(output) >= 0;
        },
        20000));
    ASSERT_TRUE(ioHost.Search());
    EXPECT_TRUE(connections.IsRunningMixerOS(inToken));
    EXPECT_EQ(inVersion, connections.GetKX1600Version(inToken));
    EXPECT_EQ(inBuild, connections.GetKX1600BuildId(inToken));
}

} // namespace

// The whole road: the console reboots into its boot loader when asked to
// update, comes back under new port ids, takes the packets, flashes and
// reboots into the new firmware, which answers with its new version.
TEST_F(CFirmwareFixture, FullUpdateOfTheFirmwareThroughBothReboots)
{
    Start();
    const stTestFirmware image = StandardImage();
    CFirmwareManager& manager = Manager();
    ASSERT_TRUE(manager.SetKUPFile(WriteImage(image)));
    ASSERT_FALSE(manager.BootLoaderWillBeUpdated(false));
    ASSERT_TRUE(manager.StartUpgrade(mProgress, false));
    EXPECT_TRUE(CFirmwareManager::IsUpgrading());

    CFirmwareReceiver& receiver = *manager.GetReceiver();
    ASSERT_TRUE(WaitForState(receiver, kFirmwareState_Succeeded));
    EXPECT_FALSE(CFirmwareManager::IsUpgrading());
    // The reboot request reaches the console after the download ended.
    ASSERT_TRUE(WaitUntil([this]() { return mFirmware->GetRebootCount() == 2; }));

    uint32_t start = 0;
    const std::vector<uint8_t> expected = ExpectedRange(image, false, &start);
    EXPECT_EQ(expected, mFirmware->GetFlashedImage());
    EXPECT_EQ(start, mFirmware->GetFlashedStart());

    EXPECT_EQ(Text(NS_FirmwareReceiver::kSucceeded), mProgress.LastText());
    EXPECT_EQ("Close", mProgress.Button());
    const std::vector<float> percents = mProgress.Percents();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(100.0f, percents.back());
    const std::vector<std::string> texts = mProgress.Texts();
    const std::vector<std::string> road = {"Reading Firmware Image File.",     NS_FirmwareReceiver::kRequestetVersion,
                                           NS_FirmwareReceiver::kWaitingReady, NS_FirmwareReceiver::kDownloading,
                                           NS_FirmwareReceiver::kBurning,      NS_FirmwareReceiver::kSucceeded};
    EXPECT_TRUE(std::includes(texts.begin(), texts.end(), road.begin(), road.end())) << ::testing::PrintToString(texts);

    // Byte for byte: the update request (first to the firmware, then to the
    // boot loader), the flash request with the range's CRC, the reboot.
    tBytes update{0xF0, 0x7D, 0x7F, 0x20, 0x02};
    for (uint32_t value : {start, static_cast<uint32_t>(expected.size()), 0x12400u}) {
        const tBytes packed = Packed32(value);
        update.insert(update.end(), packed.begin(), packed.end());
    }
    update.insert(update.end(), {0x05, '1', '.', '6', '0', 0x00, 0xF7});
    const std::vector<tBytes> updates = Requests(0x02);
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(update, updates.front());
    EXPECT_EQ(update, updates.back());
    CCRC16 crc;
    crc.Update(expected.data(), static_cast<uint32_t>(expected.size()));
    uint8_t crcBytes[3];
    CMIDIUtils::PackUint16(crc.GetCRC(), crcBytes);
    EXPECT_THAT(Requests(0x08),
                ElementsAre(tBytes{0xF0, 0x7D, 0x7F, 0x20, 0x08, crcBytes[0], crcBytes[1], crcBytes[2], 0xF7}));
    EXPECT_THAT(Requests(0x0B), ElementsAre(tBytes{0xF0, 0x7D, 0x7F, 0x20, 0x0B, 0xF7}));
    EXPECT_THAT(Requests(0x00).front(),
                ::testing::ElementsAreArray({0xF0, 0x7D, 0x7F, 0x20, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x04, 0xF7}));
    EXPECT_THAT(Requests(0x0A), IsEmpty());

    ExpectConsoleRuns(mHost, *mConsole, *mFirmware, mToken, L"1.60", 0x12400);
}

// A newer boot loader in the image than the console's: both parts go over.
TEST_F(CFirmwareFixture, FullUpdateOfFirmwareAndBootLoader)
{
    stConsoleConfig config;
    config.mBootLoaderVersion = "BL1.01";
    Start(config);
    const stTestFirmware image = StandardImage();
    CFirmwareManager& manager = Manager();
    ASSERT_TRUE(manager.SetKUPFile(WriteImage(image)));
    EXPECT_TRUE(manager.BootLoaderWillBeUpdated(false));
    ASSERT_TRUE(manager.StartUpgrade(mProgress, false));
    ASSERT_TRUE(WaitForState(*manager.GetReceiver(), kFirmwareState_Succeeded));

    uint32_t start = 0;
    EXPECT_EQ(ExpectedRange(image, true, &start), mFirmware->GetFlashedImage());
    EXPECT_EQ(0x8000u, start);
    ExpectConsoleRuns(mHost, *mConsole, *mFirmware, mToken, L"1.60", 0x12400);
}

// A console already in its boot loader takes the update without a first
// reboot; packets of the smallest useful lengths carry 1 and 7 bytes, and
// the packet number wraps after 127.
TEST_F(CFirmwareFixture, SmallPacketsCarryTheirBytesAndNumbersWrap)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    stTestFirmware image;
    image.mImages.resize(1);
    std::vector<uint8_t> data(200);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0xFF - i);
    image.mImages[0].mBlocks.push_back(MakeBlock(0x400, data));
    const std::wstring path = WriteImage(image);

    struct stCase {
        uint32_t mMaxLength;
        uint32_t mBytesPerPacket;
    };
    for (const stCase& c : {stCase{15, 1}, stCase{21, 7}}) {
        SCOPED_TRACE(c.mMaxLength);
        mConsole->ClearLog();
        mFirmware->SetReady(1 << 20, c.mMaxLength);
        CFirmwareReceiver& receiver = Receiver();
        const int reboots = mFirmware->GetRebootCount();
        ASSERT_TRUE(receiver.StartFirmwareDownload(path, false, 0x7F));
        ASSERT_TRUE(WaitForState(receiver, kFirmwareState_Succeeded));
        EXPECT_EQ(c.mBytesPerPacket, receiver.GetBytesPerPacket());
        EXPECT_EQ(200u / c.mBytesPerPacket + 1, receiver.GetNumberOfPackets());
        EXPECT_EQ(data, mFirmware->GetFlashedImage());
        const std::vector<tBytes> packets = Requests(0x05);
        ASSERT_FALSE(packets.empty());
        for (const tBytes& packet : packets)
            EXPECT_LE(packet.size(), c.mMaxLength);
        if (packets.size() > 128) {
            EXPECT_EQ(127, packets[127][5]);
            EXPECT_EQ(0, packets[128][5]); // the 129th packet
        }
        // A new exchange for the next case.
        ASSERT_TRUE(
            WaitUntil([&]() { return mFirmware->GetRebootCount() == reboots + 1 && mConsole->IsConnected(); }, 20000));
        stConsoleConfig again = mConsole->GetConfig();
        again.mRunsBootLoader = true;
        mConsole->SetConfig(again);
        const uint32_t input = static_cast<uint32_t>(mHost.Connections().GetCurrentMidiInPort(mToken));
        const uint32_t output = static_cast<uint32_t>(mHost.Connections().GetCurrentMidiOutPort(mToken));
        ASSERT_TRUE(WaitUntil(
            [&]() {
                return CMidiManager::Instance()->ReattachInputDevice(input) >= 0 &&
                       CMidiManager::Instance()->ReattachOutputDevice(output) >= 0;
            },
            20000));
        receiver.UpdateCurrentMidiProducer(mToken);
    }
}

// Every frame leaves the producer whole: a console's huge maximum length is
// cut to what one packet carries, and lengths with no room for a byte are
// refused.
TEST_F(CFirmwareFixture, MaximumPacketLengthsThatCannotCarryDataAreMalformed)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    const std::wstring path = WriteImage(StandardImage());
    for (uint32_t maxLength : {0u, 13u, 14u}) {
        SCOPED_TRACE(maxLength);
        mConsole->ClearLog();
        mFirmware->SetReady(1 << 20, maxLength);
        ASSERT_TRUE(Receiver().StartFirmwareDownload(path, false, 0x7F));
        ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
        EXPECT_EQ(Text(NS_FirmwareReceiver::kMalformedMessage), mProgress.LastText());
        ASSERT_TRUE(mHost.Settle());
        EXPECT_THAT(Requests(0x05), IsEmpty());
        // Reported to the console, which is waiting for packets.
        ASSERT_EQ(1u, Requests(0x0A).size());
        EXPECT_EQ(8, Requests(0x0A)[0][5]);
    }

    mConsole->ClearLog();
    mFirmware->SetReady(1 << 20, 0xFFFFFFFFu);
    ASSERT_TRUE(Receiver().StartFirmwareDownload(path, false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Succeeded));
    EXPECT_EQ(0xFFFFu, Receiver().GetMaxPacketLength());
}

TEST_F(CFirmwareFixture, ImageTooBigForTheConsole)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mFirmware->SetReady(100, 256);
    ASSERT_TRUE(Receiver().StartFirmwareDownload(WriteImage(StandardImage()), false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kImageTooBig), mProgress.LastText());
}

// Nothing reaches the console unless the image's memory map is whole.
TEST_F(CFirmwareFixture, AnImageWithoutAUsableMapSendsNothing)
{
    Start();
    stTestFirmware overlapping;
    overlapping.mImages.resize(1);
    stTestBlock first = MakeBlock(0x1000, std::vector<uint8_t>(16, 1));
    first.mDataSize = 0x20;
    overlapping.mImages[0].mBlocks = {first, MakeBlock(0x1010, std::vector<uint8_t>(16, 2))};
    stTestFirmware empty;
    stTestFirmware onlyBootLoader = StandardImage();
    onlyBootLoader.mImages[0].mBlocks.clear(); // the boot loader alone: empty without it
    stTestFirmware corrupt = StandardImage();
    corrupt.mImages[0].mBlocks[0].mCheckSum = 1;
    const std::vector<std::wstring> paths = {WriteImage(overlapping, "overlap.kup"), WriteImage(empty, "empty.kup"),
                                             WriteImage(onlyBootLoader, "loader.kup"),
                                             WriteImage(corrupt, "corrupt.kup")};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_FALSE(Receiver().StartFirmwareDownload(path, false, 0x7F));
        EXPECT_EQ(kFirmwareState_Failed, Receiver().GetState());
        EXPECT_EQ(Text(NS_FirmwareReceiver::kCantLoadKUP), mProgress.LastText());
    }
    EXPECT_FALSE(Receiver().StartFirmwareDownload(L"/nonexistent/image.kup", false, 0x7F));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kGeneralError), mProgress.LastText());
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(0u, mConsole->GetRequestCount());
}

TEST_F(CFirmwareFixture, AConsoleOfAnotherModelIsToldNothing)
{
    stConsoleConfig config;
    config.mModelCode = 7;
    Start(config);
    const std::wstring path = WriteImage(StandardImage());
    // The manager does not even start.
    CFirmwareManager& manager = Manager();
    ASSERT_TRUE(manager.SetKUPFile(path));
    EXPECT_FALSE(manager.IsUpgradeReadyToGo());
    EXPECT_FALSE(manager.StartUpgrade(mProgress, false));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(0u, mConsole->GetRequestCount());
    // The download checks the reply itself: only the version request went out.
    ASSERT_TRUE(Receiver().StartFirmwareDownload(path, false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kTargetMismatch), mProgress.LastText());
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(1u, mConsole->GetRequestCount());
    EXPECT_EQ(1u, Requests(0x00).size());
}

// The console's error codes end the download with their text; nothing is
// sent back.
TEST_F(CFirmwareFixture, ConsoleErrorsEndTheDownloadWithTheirText)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    const std::wstring path = WriteImage(StandardImage());
    struct stCase {
        CSimulatedFirmware::tStage mStage;
        int mCode;
        const char* mText;
    };
    for (const stCase& c : {stCase{CSimulatedFirmware::kStageUpdateRequest, 4, NS_FirmwareReceiver::kImageTooBig},
                            stCase{CSimulatedFirmware::kStageFirstPacket, 1, NS_FirmwareReceiver::kBadDataTransfer},
                            stCase{CSimulatedFirmware::kStageFlash, 2, NS_FirmwareReceiver::kFlashFailed},
                            stCase{CSimulatedFirmware::kStageFlash, 10, NS_FirmwareReceiver::kUndefinedError}}) {
        SCOPED_TRACE(c.mCode);
        mConsole->ClearLog();
        mFirmware->FailAt(c.mStage, c.mCode);
        ASSERT_TRUE(Receiver().StartFirmwareDownload(path, false, 0x7F));
        ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
        EXPECT_EQ(Text(c.mText), mProgress.LastText());
        ASSERT_TRUE(mHost.Settle());
        EXPECT_THAT(Requests(0x0A), IsEmpty());
    }
}

// The unexpected-message table: in each state, the commands it does not
// await end the download; the host tells a console that is past its version
// reply.
TEST_F(CFirmwareFixture, UnexpectedMessagesInEachState)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    const std::wstring path = WriteImage(StandardImage());
    struct stCase {
        tFirmwareState mState;
        uint8_t mCommand;
        size_t mLength;
    };
    const std::vector<stCase> cases = {
        {kFirmwareState_VersionRequested, 0x03, 6}, {kFirmwareState_VersionRequested, 0x04, 16},
        {kFirmwareState_VersionRequested, 0x06, 7}, {kFirmwareState_VersionRequested, 0x07, 7},
        {kFirmwareState_VersionRequested, 0x09, 7}, {kFirmwareState_WaitingReady, 0x06, 7},
        {kFirmwareState_WaitingReady, 0x07, 7},     {kFirmwareState_WaitingReady, 0x09, 7},
        {kFirmwareState_Downloading, 0x03, 6},      {kFirmwareState_Downloading, 0x04, 16},
        {kFirmwareState_Downloading, 0x09, 7},      {kFirmwareState_Burning, 0x03, 6},
        {kFirmwareState_Burning, 0x04, 16},         {kFirmwareState_Burning, 0x07, 7}};
    // The console's reply that would lead out of each state, dropped.
    const std::map<tFirmwareState, uint8_t> silenced = {{kFirmwareState_VersionRequested, 0x01},
                                                        {kFirmwareState_WaitingReady, 0x04},
                                                        {kFirmwareState_Downloading, 0x06},
                                                        {kFirmwareState_Burning, 0x09}};
    for (const stCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.mState << " command " << int(c.mCommand));
        const uint8_t drop = silenced.at(c.mState);
        mConsole->SetReplyFilter([drop](tBytes& ioFrame) {
            if (ioFrame.size() > 4 && ioFrame[4] == drop)
                ioFrame.clear();
        });
        ASSERT_TRUE(mHost.Settle());
        mConsole->ClearLog();
        ASSERT_TRUE(Receiver().StartFirmwareDownload(path, false, 0x7F));
        ASSERT_TRUE(WaitForState(Receiver(), c.mState));
        ASSERT_TRUE(mHost.Settle());
        tBytes message = ConsoleFrame(c.mCommand, std::vector<uint8_t>(c.mLength - 6, 0x00));
        Inject(message);
        ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
        EXPECT_EQ(Text(NS_FirmwareReceiver::kUnexpectedMsg), mProgress.LastText());
        ASSERT_TRUE(mHost.Settle());
        const std::vector<tBytes> errors = Requests(0x0A);
        if (c.mState == kFirmwareState_VersionRequested) {
            EXPECT_THAT(errors, IsEmpty());
        } else {
            ASSERT_EQ(1u, errors.size());
            const std::string text = NS_FirmwareReceiver::kUnexpectedMsg;
            tBytes expected{0xF0, 0x7D, 0x7F, 0x20, 0x0A, 0x03, static_cast<uint8_t>(text.size() + 1)};
            expected.insert(expected.end(), text.begin(), text.end());
            expected.insert(expected.end(), {0x00, 0xF7});
            EXPECT_EQ(expected, errors[0]);
        }
    }
    mConsole->SetReplyFilter(nullptr);
}

// Lengths outside a command's window are malformed; messages of other
// commands, of another manufacturer or from another console are ignored.
TEST_F(CFirmwareFixture, MalformedAndForeignMessages)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config, 2);
    const std::wstring path = WriteImage(StandardImage());
    mConsole->SetReplyFilter([](tBytes& ioFrame) {
        if (ioFrame.size() > 4 && ioFrame[4] == 0x06)
            ioFrame.clear();
    });
    ASSERT_TRUE(Receiver().StartFirmwareDownload(path, false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Downloading));
    ASSERT_TRUE(mHost.Settle());
    // Ignored: a version reply now, another manufacturer, the other console.
    Inject(CSimulatedConsole::BuildVersionReply(mConsole->GetConfig(), 1, tBytes(5, 1).data()));
    Inject(tBytes{0xF0, 0x7E, 0x7F, 0x20, 0x0A, 0x01, 0x00, 0xF7});
    Inject(ConsoleFrame(0x0A, {0x01, 0x00}), mConsoles[1]);
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(kFirmwareState_Downloading, Receiver().GetState());
    // An acknowledgement one byte too long.
    Inject(ConsoleFrame(0x06, {0x00, 0x00}));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kMalformedMessage), mProgress.LastText());
    mConsole->SetReplyFilter(nullptr);
}

// A reboot that never comes back: the deadline passes, one grace tick, one
// restart from the version request, then the time-out.
TEST_F(CFirmwareFixture, ARebootThatNeverReturnsTimesOutAfterOneRestart)
{
    Start();
    mFirmware->SetRebootNeverReturns(true);
    CFirmwareManager& manager = Manager();
    ASSERT_TRUE(manager.SetKUPFile(WriteImage(StandardImage())));
    ASSERT_TRUE(manager.StartUpgrade(mProgress, false));
    CFirmwareReceiver& receiver = *manager.GetReceiver();
    ASSERT_TRUE(WaitForState(receiver, kFirmwareState_WaitingReady));
    ASSERT_TRUE(WaitUntil([this]() { return mFirmware->GetRebootCount() == 1; }));

    PostTick(6000000); // past the update request's 5 s: the grace tick
    ASSERT_TRUE(mHost.DrainQueue());
    EXPECT_EQ(kFirmwareState_WaitingReady, receiver.GetState());
    PostTick(6000000); // the restart
    ASSERT_TRUE(WaitForState(receiver, kFirmwareState_VersionRequested));
    PostTick(10000000); // within the version request's 20 s
    ASSERT_TRUE(mHost.DrainQueue());
    EXPECT_EQ(kFirmwareState_VersionRequested, receiver.GetState());
    PostTick(21000000);
    ASSERT_TRUE(WaitForState(receiver, kFirmwareState_Failed));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kTimeOut), mProgress.LastText());
    EXPECT_FALSE(CFirmwareManager::IsUpgrading());
}

// A lost ready message: the restart asks for the version again and the
// update then goes through.
TEST_F(CFirmwareFixture, ALostReplyIsOvercomeByTheRestart)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    std::atomic<int> dropped(0);
    mConsole->SetReplyFilter([&](tBytes& ioFrame) {
        if (ioFrame.size() > 4 && ioFrame[4] == 0x04 && dropped.fetch_add(1) == 0)
            ioFrame.clear();
    });
    const stTestFirmware image = StandardImage();
    ASSERT_TRUE(Receiver().StartFirmwareDownload(WriteImage(image), false, 0x7F));
    ASSERT_TRUE(WaitUntil([&]() { return dropped.load() == 1; }));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(kFirmwareState_WaitingReady, Receiver().GetState());
    PostTick(6000000);
    PostTick(6000000);
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Succeeded));
    EXPECT_EQ(2u, Requests(0x00).size());
    EXPECT_EQ(ExpectedRange(image, false, nullptr), mFirmware->GetFlashedImage());
    mConsole->SetReplyFilter(nullptr);
}

// A console that asks for every packet again: each packet is sent again a
// few times only, so the deadline passes; the restart meets the same
// console, and the second time-out ends the download.
TEST_F(CFirmwareFixture, AConsoleThatAsksForEveryPacketAgainTimesOut)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mFirmware->SetRefuseEveryPacket(true);
    ASSERT_TRUE(Receiver().StartFirmwareDownload(WriteImage(StandardImage()), false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Downloading));
    ASSERT_TRUE(mHost.Settle());
    // The first packet and its resends, all alike.
    const std::vector<tBytes> sent = Requests(0x05);
    EXPECT_EQ(static_cast<size_t>(1 + CFirmwareReceiver::kMaxResends), sent.size());
    for (const tBytes& packet : sent)
        EXPECT_EQ(sent.front(), packet);
    EXPECT_EQ(kFirmwareState_Downloading, Receiver().GetState());

    PostTick(21000000); // past the packet's 20 s: the grace tick
    PostTick(21000000); // the restart
    ASSERT_TRUE(WaitUntil([&]() { return Requests(0x05).size() == 2 * sent.size(); }));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(2 * sent.size(), Requests(0x05).size());
    PostTick(21000000);
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kTimeOut), mProgress.LastText());
    EXPECT_FALSE(mFirmware->HasFlashed());
}

// A console that stops answering while flashing cannot be cancelled, and
// times out after the restart.
TEST_F(CFirmwareFixture, CancelIsRefusedWhileFlashing)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mFirmware->StallFlashAt(50);
    ASSERT_TRUE(Receiver().StartFirmwareDownload(WriteImage(StandardImage()), false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Burning));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_FALSE(mProgress.CanBeAborted());
    EXPECT_FLOAT_EQ(75.0f, mProgress.LastPercent());
    mProgress.mAbort = true;
    PostTick(0);
    ASSERT_TRUE(mHost.DrainQueue());
    EXPECT_EQ(kFirmwareState_Burning, Receiver().GetState());
    EXPECT_THAT(Requests(0x0A), IsEmpty());
}

// The acknowledgement of the last packet moves to burning at 50 % with
// Cancel disabled; progress 100 sends the reboot request and succeeds.
TEST_F(CFirmwareFixture, BurningAndItsEnd)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mConsole->SetHandler(CSimulatedConsole::VersionGroupKey(0x08), nullptr);
    ASSERT_TRUE(Receiver().StartFirmwareDownload(WriteImage(StandardImage()), false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Burning));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(Text(NS_FirmwareReceiver::kBurning), mProgress.LastText());
    EXPECT_FLOAT_EQ(50.0f, mProgress.LastPercent());
    EXPECT_FALSE(mProgress.CanBeAborted());
    Inject(ConsoleFrame(0x09, {40}));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_FLOAT_EQ(70.0f, mProgress.LastPercent());
    EXPECT_THAT(Requests(0x0B), IsEmpty());
    Inject(ConsoleFrame(0x09, {100}));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Succeeded));
    ASSERT_TRUE(WaitUntil([this]() { return Requests(0x0B).size() == 1; }));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kSucceeded), mProgress.LastText());
    EXPECT_TRUE(mProgress.CanBeAborted());
    EXPECT_EQ("Close", mProgress.Button());
    // Close hides the window.
    mProgress.mAbort = true;
    PostTick(0);
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Closed));
    EXPECT_FALSE(mProgress.Active());
}

// The last packet's acknowledgement arriving twice: the repeat finds the
// update burning and is ignored; the flash ends with the reboot request and
// success.
TEST_F(CFirmwareFixture, ARepeatedLastAcknowledgementIsIgnoredWhileBurning)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mFirmware->SetRepeatLastAck(true);
    const stTestFirmware image = StandardImage();
    ASSERT_TRUE(Receiver().StartFirmwareDownload(WriteImage(image), false, 0x7F));
    ASSERT_TRUE(WaitUntil([this]() {
        return Receiver().GetState() == kFirmwareState_Succeeded || Receiver().GetState() == kFirmwareState_Failed;
    }));
    ASSERT_EQ(kFirmwareState_Succeeded, Receiver().GetState()) << mProgress.LastText();
    ASSERT_TRUE(WaitUntil([this]() { return Requests(0x0B).size() == 1; }));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kSucceeded), mProgress.LastText());
    EXPECT_EQ(ExpectedRange(image, false, nullptr), mFirmware->GetFlashedImage());
    EXPECT_EQ(1u, Requests(0x08).size());
    EXPECT_THAT(Requests(0x0A), IsEmpty());
    // Both acknowledgements went out: the repeat was there to be ignored.
    size_t acks = 0;
    for (const tBytes& reply : mConsole->GetReplies())
        acks += reply.size() > 4 && reply[4] == 0x06 ? 1 : 0;
    EXPECT_EQ(mFirmware->GetPacketsAccepted() + 1, acks);
}

// Cancel while downloading tells the console, byte for byte; Close after
// the end hides the window.
TEST_F(CFirmwareFixture, CancelWhileDownloading)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mConsole->SetHandler(CSimulatedConsole::VersionGroupKey(0x05), nullptr);
    ASSERT_TRUE(Receiver().StartFirmwareDownload(WriteImage(StandardImage()), false, 0x7F));
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Downloading));
    mProgress.mAbort = true;
    PostTick(0);
    ASSERT_TRUE(WaitForState(Receiver(), kFirmwareState_Failed));
    EXPECT_EQ(Text(NS_FirmwareReceiver::kUpdateCancelled), mProgress.LastText());
    ASSERT_TRUE(mHost.Settle());
    const std::string text = NS_FirmwareReceiver::kUpdateCancelled;
    tBytes expected{0xF0, 0x7D, 0x7F, 0x20, 0x0A, 0x00, static_cast<uint8_t>(text.size() + 1)};
    expected.insert(expected.end(), text.begin(), text.end());
    expected.insert(expected.end(), {0x00, 0xF7});
    EXPECT_THAT(Requests(0x0A), ElementsAre(expected));
    EXPECT_EQ("Close", mProgress.Button());
}

namespace {

// Notes, with each text and button the download shows, whether the
// firmware manager still called it running at that moment. The window's
// close and the quit read that flag on the GUI thread as soon as they see
// the result.
class CUpgradingAtEachChange : public CRecordingProgress
{
public:
    void SetText(const char* inText) override
    {
        Note(inText);
        CRecordingProgress::SetText(inText);
    }
    void SetButtonText(const char* inText) override
    {
        Note(inText);
        CRecordingProgress::SetButtonText(inText);
    }
    // Whether the flag was set each time inText was shown.
    std::vector<bool> UpgradingAt(const std::string& inText) const
    {
        std::lock_guard<std::mutex> guard(mNotesLock);
        std::vector<bool> found;
        for (const auto& note : mNotes) {
            if (note.first == inText)
                found.push_back(note.second);
        }
        return found;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mNotesLock);
        mNotes.clear();
    }

private:
    void Note(const char* inText)
    {
        std::lock_guard<std::mutex> guard(mNotesLock);
        mNotes.emplace_back(inText, CFirmwareManager::IsUpgrading());
    }

    mutable std::mutex mNotesLock;
    std::vector<std::pair<std::string, bool>> mNotes;
};

class CFirmwareEndFixture : public CFirmwareFixture
{
public:
    // Outlives the manager, which the fixture's tear-down destroys.
    CUpgradingAtEachChange mNoting;
};

} // namespace

// A cancel, a console's error and success: by the time the result or the
// Close button shows, the download no longer counts as running.
TEST_F(CFirmwareEndFixture, TheDownloadStopsCountingAsRunningBeforeItsEndShows)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    CFirmwareManager& manager = Manager();
    ASSERT_TRUE(manager.SetKUPFile(WriteImage(StandardImage())));
    const tBytes packetKey = CSimulatedConsole::VersionGroupKey(0x05);
    const CSimulatedConsole::tHandler packets = mConsole->GetHandler(packetKey);
    struct stCase {
        const char* mName;
        tFirmwareState mEnd;
        const char* mText;
    };
    // Success last: the console then reboots.
    for (const stCase& c : {stCase{"cancel", kFirmwareState_Failed, NS_FirmwareReceiver::kUpdateCancelled},
                            stCase{"console error", kFirmwareState_Failed, NS_FirmwareReceiver::kFlashFailed},
                            stCase{"success", kFirmwareState_Succeeded, NS_FirmwareReceiver::kSucceeded}}) {
        SCOPED_TRACE(c.mName);
        const std::string name = c.mName;
        mNoting.Clear();
        mNoting.mAbort = false;
        mConsole->SetHandler(packetKey, name == "cancel" ? CSimulatedConsole::tHandler() : packets);
        mFirmware->FailAt(CSimulatedFirmware::kStageFlash, name == "console error" ? 2 : -1);
        ASSERT_TRUE(manager.StartUpgrade(mNoting, false));
        CFirmwareReceiver& receiver = *manager.GetReceiver();
        if (name == "cancel") {
            ASSERT_TRUE(WaitForState(receiver, kFirmwareState_Downloading));
            mNoting.mAbort = true;
            PostTick(0);
        }
        ASSERT_TRUE(WaitForState(receiver, c.mEnd)) << mNoting.LastText();
        ASSERT_TRUE(mHost.Settle());
        EXPECT_EQ(std::vector<bool>{true}, mNoting.UpgradingAt(NS_FirmwareReceiver::kWaitingReady));
        EXPECT_EQ(std::vector<bool>{false}, mNoting.UpgradingAt(c.mText));
        EXPECT_EQ(std::vector<bool>{false}, mNoting.UpgradingAt("Close"));
        EXPECT_FALSE(CFirmwareManager::IsUpgrading());
    }
}

TEST(CFirmwareReceiverText, FrameTextsAreCutAndSevenBit)
{
    EXPECT_EQ("1.60", CFirmwareReceiver::FrameText("1.60"));
    EXPECT_EQ(std::string(126, 'a'), CFirmwareReceiver::FrameText(std::string(126, 'a')));
    EXPECT_EQ(std::string(125, 'b'), CFirmwareReceiver::FrameText(std::string(127, 'b')));
    EXPECT_EQ("v?1", CFirmwareReceiver::FrameText("v\xE9"
                                                  "1"));
    EXPECT_STREQ("Undefined error code!", CFirmwareReceiver::ErrorText(10));
    EXPECT_STREQ("Undefined error code!", CFirmwareReceiver::ErrorText(99));
    EXPECT_STREQ("Protocol timed out.", CFirmwareReceiver::ErrorText(7));
}
