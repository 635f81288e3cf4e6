// The main window's screen shot and the preference window's "Set Mixer
// Clock", end to end against simulated consoles.
#include "MainWindowFixture.h"
#include "PreferenceWindow.h"
#include "SimulatedClock.h"
#include "SimulatedDisplay.h"

#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace NKDATest;

// Fixture whose consoles each carry a simulated display and a simulated clock. The pointers are
// kept by start order so that a test can reach the services of the console it addresses.
class ScreenShotAndClockTest : public CMainWindowFixture
{
protected:
    // Starts the consoles one after another, then finds all of them at once. Console i's picture
    // is seeded with 10 + i, so console 0 gets 10 and console 1 gets 11. The screen-shot test
    // expects mTokens[1] to name the console behind mDisplays[1].
    void StartConsoles(size_t inCount)
    {
        for (size_t i = 0; i < inCount; ++i) {
            CSimulatedConsole& console = mSim.Start();
            mDisplays.push_back(&console.AddService<CSimulatedDisplay>());
            mDisplays.back()->SetPicture(CSimulatedDisplay::PatternPicture(static_cast<uint32_t>(10 + i)));
            mClocks.push_back(&console.AddService<CSimulatedClock>());
        }
        mTokens = FindConsoles(inCount);
    }

    std::vector<CSimulatedDisplay*> mDisplays;
    std::vector<CSimulatedClock*> mClocks;
    std::vector<tToken> mTokens;
};

// The file goes from the current console, with ".png" added.
TEST_F(ScreenShotAndClockTest, ScreenShotOfTheCurrentConsole)
{
    StartConsoles(2);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CMainWindow& window = *mWindow;
    window.SetCurrentMixerToken(mTokens[1]);
    // The asker ignores its three strings and answers with a path that has no extension; the check
    // below looks for that path with ".png" on it.
    window.SetSaveFileAsker([&](const QString&, const QString&, const QString&) { return dir.filePath("shot"); });
    window.takeScreenShot();
    const QString path = dir.filePath("shot.png");
    // The picture arrives from the console after takeScreenShot returns, so the file is polled for
    // rather than checked at once.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(path); }));
    // Only the current console, index 1, may be asked for its picture.
    EXPECT_EQ(0u, mDisplays[0]->GetRequestCount());
    const QImage image(path, "PNG");
    // The image is 4 pixels wider and taller than the 320x240 picture, a 2-pixel border on each
    // side, which is why each pixel is read at x + 2, y + 2.
    ASSERT_EQ(QSize(324, 244), image.size());
    const tBytes picture = mDisplays[1]->GetPicture();
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Alpha is masked off, so only the colour decides whether a pixel counts as black.
            const bool black = (image.pixel(x + 2, y + 2) & 0xFFFFFF) == 0;
            wrong += black != CSimulatedDisplay::IsBlack(picture, static_cast<size_t>(x), static_cast<size_t>(y));
        }
    }
    // Mismatches are counted rather than asserted one by one, so a wrong picture fails with a
    // single line instead of up to 76800.
    EXPECT_EQ(0, wrong);
}

TEST_F(ScreenShotAndClockTest, SetMixerClockSetsEveryConsole)
{
    StartConsoles(2);
    CPreferenceWindow* prefs = mWindow->GetPreferenceWindow();
    // A fixed clock makes the frame every console receives a constant that can be spelled out
    // below.
    prefs->SetClock([] { return QDateTime(QDate(2007, 3, 5), QTime(14, 7, 9)); });
    prefs->GetSetClockButton()->click();
    const tBytes expected{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x00, 0x07, 0x03, 0x05, 0x0E,
                          0x07, 0x09, 0x50, 0x53, 0x54, 0x00, 0x00, 0x74, 0xF7};
    for (CSimulatedClock* clock : mClocks) {
        // Each clock is waited for on its own, since the frames reach the consoles asynchronously.
        // Exactly one frame is expected, not a repeated one.
        ASSERT_TRUE(WaitUntil([&] { return !clock->GetClockFrames().empty(); }));
        EXPECT_EQ(std::vector<tBytes>{expected}, clock->GetClockFrames());
    }
}

// A console asking for the time is answered through the main window's
// diagnostics receiver.
TEST_F(ScreenShotAndClockTest, TimeRequestIsAnswered)
{
    StartConsoles(1);
    // The answer counts only when exactly one frame has come back.
    mClocks[0]->SendFromConsole(CSimulatedClock::TimeRequest());
    ASSERT_TRUE(WaitUntil([&] { return mClocks[0]->GetClockFrames().size() == 1; }));
}

} // namespace
