/*
 * Tests of the firmware manager: choosing an image file and reading its header, comparing its
 * builds and boot-loader version with the console's, deciding whether the boot loader is written,
 * formatting the image date, and freezing the selection while an upgrade runs. Each test starts
 * one simulated console through the fixture and aims the manager at it.
 */
#include "FirmwareFixture.h"

#include <gmock/gmock.h>

using namespace NKDATest;

TEST_F(CFirmwareFixture, SelectingAnImageLoadsItsHeaderOrNothing)
{
    Start();
    CFirmwareManager& manager = Manager();
    const std::wstring good = WriteImage(StandardImage());
    ASSERT_TRUE(manager.SetKUPFile(good));
    EXPECT_TRUE(manager.IsKUPFileValid());
    EXPECT_EQ(good, manager.GetKUPFilePath());
    EXPECT_EQ(L"1.60", manager.FirmwareVersion());
    EXPECT_EQ(L"BL1.02", manager.BootLoaderVersion());
    EXPECT_EQ(0x12400u, manager.BuildNumber());
    // The boot loader build is expected to be the image's own build number.
    EXPECT_EQ(manager.BuildNumber(), manager.BootLoaderBuildNumber());
    EXPECT_TRUE(manager.CheckMIDIDeviceCodes());
    EXPECT_TRUE(manager.IsUpgradeReadyToGo());

    // Not RIFF, another form type, an unsupported header version, no file.
    stTestFirmware badVersion = StandardImage();
    // Every other header field stays valid, so only the header version can cause the rejection.
    badVersion.mHeader.mCbra = 2;
    const std::string notRiff = mFolder.path().toStdString() + "/text.kup";
    ASSERT_TRUE(WriteFileBytes(notRiff, {'h', 'e', 'l', 'l', 'o'}));
    const std::string otherForm = mFolder.path().toStdString() + "/other.kup";
    ASSERT_TRUE(WriteFileBytes(otherForm, RIFFBytes("kob1", {U32Leaf("vers", 1)})));
    for (const std::wstring& path :
         {std::wstring(notRiff.begin(), notRiff.end()), std::wstring(otherForm.begin(), otherForm.end()),
          WriteImage(badVersion, "version.kup"), std::wstring(L"/nonexistent/x.kup")}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        // A valid file is selected before each bad one, so the test proves that a failed selection
        // also clears the previous one.
        ASSERT_TRUE(manager.SetKUPFile(good));
        EXPECT_FALSE(manager.SetKUPFile(path));
        EXPECT_FALSE(manager.IsKUPFileValid());
        EXPECT_TRUE(manager.GetKUPFilePath().empty());
        EXPECT_EQ(L"", manager.FirmwareVersion());
        EXPECT_EQ(L"", manager.FirmwareDate());
        EXPECT_EQ(0u, manager.BuildNumber());
        EXPECT_FALSE(manager.IsUpgradeReadyToGo());
    }

    ASSERT_TRUE(manager.SetKUPFile(good));
    // An empty path counts as a successful deselection, not as a bad file.
    EXPECT_TRUE(manager.SetKUPFile(std::wstring()));
    EXPECT_FALSE(manager.IsKUPFileValid());
}

TEST_F(CFirmwareFixture, RecommendationsCompareBuildsAndBootLoaderVersions)
{
    stConsoleConfig config; // build 0x12345, boot loader BL1.02
    config.mBootLoaderVersion = "1.01";
    Start(config);
    CFirmwareManager& manager = Manager();
    struct stCase {
        uint32_t mBuild;
        int mExpected;
    };
    // Against the console's 0x12345: one build higher is required, equal is not required, and one
    // lower is not recommended.
    for (const stCase& c : {stCase{0x12346, kRecommendation_Required}, stCase{0x12345, kRecommendation_NotRequired},
                            stCase{0x12344, kRecommendation_NotRecommended}}) {
        stTestFirmware image = StandardImage();
        image.mHeader.mOSBuild = c.mBuild;
        ASSERT_TRUE(manager.SetKUPFile(WriteImage(image)));
        EXPECT_EQ(c.mExpected, manager.UpgradeRecommendation()) << c.mBuild;
    }
    // BL1.02 in the image against 1.01 in the console.
    EXPECT_EQ(kRecommendation_Required, manager.BootLoaderUpgradeRecommendation());

    struct stVersion {
        const wchar_t* mText;
        float mValue;
    };
    // Expected parsing: an optional BL prefix is skipped, the leading number is read, and trailing
    // text is ignored. No digits, or an empty string, give 0.
    for (const stVersion& v : {stVersion{L"BL1.0", 1.0f}, stVersion{L"1", 1.0f}, stVersion{L"BL1.02", 1.02f},
                               stVersion{L"2.5beta", 2.5f}, stVersion{L"beta", 0.0f}, stVersion{L"", 0.0f}})
        EXPECT_FLOAT_EQ(v.mValue, CFirmwareManager::BootLoaderVersionNumber(v.mText)) << v.mText;

    // No target known: nothing is possible.
    manager.SetTargetMixerToken(kNoToken);
    EXPECT_EQ(kRecommendation_NotPossible, manager.UpgradeRecommendation());
    EXPECT_EQ(kRecommendation_NotPossible, manager.BootLoaderUpgradeRecommendation());
    EXPECT_FALSE(manager.IsUpgradeReadyToGo());
}

TEST_F(CFirmwareFixture, TheBootLoaderIsWrittenWhenIncludedAndNeededOrForced)
{
    Start(); // the console's boot loader is BL1.02
    CFirmwareManager& manager = Manager();
    struct stCase {
        bool mIncluded;
        bool mDemanded;
        const char16_t* mVersion;
        bool mForce;
        bool mExpected;
    };
    // The console has BL1.02. An image without a boot loader never writes it, even when the header
    // demands it or force is passed. With one included, it is written if the header demands it,
    // force is passed, or its version is newer.
    for (const stCase& c : {stCase{false, false, u"BL1.03", true, false}, stCase{false, true, u"BL1.03", true, false},
                            stCase{true, true, u"BL1.02", false, true}, stCase{true, false, u"BL1.02", false, false},
                            stCase{true, false, u"BL1.02", true, true}, stCase{true, false, u"BL1.03", false, true}}) {
        stTestFirmware image = StandardImage();
        image.mHeader.mIncludesBootLoader = c.mIncluded;
        image.mHeader.mForceBootLoader = c.mDemanded;
        image.mHeader.mBootLoaderVersion = c.mVersion;
        ASSERT_TRUE(manager.SetKUPFile(WriteImage(image)));
        EXPECT_EQ(c.mExpected, manager.BootLoaderWillBeUpdated(c.mForce)) << c.mIncluded << c.mDemanded << c.mForce;
    }
    manager.ClearKUPFile();
    // With no image selected, even forcing writes nothing.
    EXPECT_FALSE(manager.BootLoaderWillBeUpdated(true));
}

TEST_F(CFirmwareFixture, ImageDatesOnATwelveHourClock)
{
    Start();
    CFirmwareManager& manager = Manager();
    struct stCase {
        uint8_t mMonth;
        uint8_t mHour;
        const wchar_t* mExpected;
    };
    for (const stCase& c : {stCase{3, 12, L"17 Apr 2008 12:05AM"}, stCase{3, 13, L"17 Apr 2008 1:05PM"},
                            stCase{3, 0, L"17 Apr 2008 0:05AM"}, stCase{0, 23, L"17 Jan 2008 11:05PM"},
                            stCase{11, 9, L"17 Dec 2008 9:05AM"}, stCase{12, 9, L"17 ??? 2008 9:05AM"},
                            stCase{255, 9, L"17 ??? 2008 9:05AM"}}) {
        stTestFirmware image = StandardImage();
        image.mHeader.mMonth = c.mMonth;
        image.mHeader.mHour = c.mHour;
        ASSERT_TRUE(manager.SetKUPFile(WriteImage(image)));
        EXPECT_EQ(std::wstring(c.mExpected), manager.FirmwareDate());
    }
    // Never longer than 24 characters.
    stTestFirmware wide = StandardImage();
    // Extreme values in every field check that the formatted date stays bounded.
    wide.mHeader.mDay = 255;
    wide.mHeader.mYear = 4000000000u;
    wide.mHeader.mHour = 255;
    wide.mHeader.mMinute = 255;
    ASSERT_TRUE(manager.SetKUPFile(WriteImage(wide)));
    EXPECT_LE(manager.FirmwareDate().size(), 24u);
}

// While a download runs the selection stays, and nothing else starts.
TEST_F(CFirmwareFixture, TheSelectionIsKeptWhileUpgrading)
{
    Start();
    // The console is left without a handler for this request, so the upgrade cannot finish while
    // the checks below run.
    mConsole->SetHandler(CSimulatedConsole::VersionGroupKey(0x00), nullptr);
    CFirmwareManager& manager = Manager();
    const std::wstring path = WriteImage(StandardImage());
    ASSERT_TRUE(manager.SetKUPFile(path));
    ASSERT_TRUE(manager.StartUpgrade(mProgress, false));
    EXPECT_TRUE(CFirmwareManager::IsUpgrading());
    EXPECT_FALSE(manager.IsUpgradeReadyToGo());
    // A second start is refused while one is running.
    EXPECT_FALSE(manager.StartUpgrade(mProgress, false));
    EXPECT_FALSE(manager.SetKUPFile(std::wstring()));
    manager.ClearKUPFile();
    // Neither ClearKUPFile nor selecting an empty path changes the selection during the upgrade.
    EXPECT_EQ(path, manager.GetKUPFilePath());
    EXPECT_TRUE(manager.IsKUPFileValid());
}
