// The screen shot against simulated consoles: the display file by MIDI File
// Dump into a PNG, read back with the toolkit's own PNG reader.
#include "ConsoleSimulatorHost.h"
#include "FileSizeLimit.h"
#include "KXCommunicator.h"
#include "ProgressWidget.h"
#include "ScreenShotReceiver.h"
#include "SimulatedDisplay.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace NKDATest;

const tBytes kMeterOff{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x00, 0x00, 0xF7};
const tBytes kMeterOn{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x01, 0x00, 0xF7};
const tBytes kRequest{0xF0, 0x7E, 0x7F, 0x07, 0x03, 0x7F, 'B', 'I', 'N', ' ', 'l', 'c', 'd', '0', 0xF7};

class ScreenShotTest : public ::testing::Test
{
protected:
    void Start(size_t inConsoles = 1)
    {
        for (size_t i = 0; i < inConsoles; ++i) {
            CSimulatedConsole& console = mHost.AddConsole();
            mConsoles.push_back(&console);
            mDisplays.push_back(&console.AddService<CSimulatedDisplay>());
            mDisplays.back()->SetPicture(CSimulatedDisplay::PatternPicture(static_cast<uint32_t>(i + 1)));
        }
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        for (CSimulatedConsole* console : mConsoles)
            console->ClearLog();
        mProgress.reset(new CProgressWidget(nullptr, false));
        mReceiver.reset(new CScreenShotReceiver(kKDAEventQueueID, *mProgress));
        ASSERT_TRUE(mDir.isValid());
    }

    void TearDown() override
    {
        mReceiver.reset();
        mHost.Stop();
        mProgress.reset();
    }

    static tToken TokenOf(size_t inConsole) { return static_cast<tToken>(55 + 3 * inConsole); }
    QString Path(const QString& inName = QStringLiteral("shot.png")) const { return mDir.filePath(inName); }

    // Takes a shot from the console and waits for its end.
    CScreenShotReceiver::tEnd Shoot(tToken inToken, const QString& inPath)
    {
        mReceiver->SetTargetToken(inToken);
        mReceiver->TakeScreenShot(inPath);
        EXPECT_TRUE(WaitUntil([&] { return mReceiver->IsIdle(); }));
        EXPECT_TRUE(mHost.Settle());
        QCoreApplication::processEvents();
        return mReceiver->GetLastEnd();
    }

    // The console's requests that are meter switches or the dump request.
    std::vector<tBytes> ShotRequests(size_t inConsole) const
    {
        std::vector<tBytes> found;
        for (tBytes request : mConsoles[inConsole]->GetRequests()) {
            if (request.size() == 9 && request[5] == 0x19)
                request[7] = 0; // checksum aside
            if (request == kMeterOff || request == kMeterOn || request == kRequest)
                found.push_back(request);
        }
        return found;
    }

    // Compares the PNG, read back, with the display's picture.
    void ExpectPicture(const QString& inPath, const tBytes& inPicture)
    {
        const QImage image(inPath, "PNG");
        ASSERT_FALSE(image.isNull()) << inPath.toStdString();
        ASSERT_EQ(QSize(324, 244), image.size());
        int wrong = 0;
        for (int y = 0; y < 244; ++y) {
            for (int x = 0; x < 324; ++x) {
                const bool border = x < 2 || y < 2 || x >= 322 || y >= 242;
                const bool black = border || CSimulatedDisplay::IsBlack(inPicture, static_cast<size_t>(x - 2),
                                                                        static_cast<size_t>(y - 2));
                const QRgb expected = black ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                if ((image.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(0, wrong);
    }

    QString ProgressText() const { return mProgress->findChild<QLabel*>()->text(); }
    QString ButtonText() const { return mProgress->findChild<QPushButton*>()->text(); }
    int ProgressValue() const { return mProgress->findChild<QProgressBar*>()->value(); }

    CConsoleSimulatorHost mHost;
    std::vector<CSimulatedConsole*> mConsoles;
    std::vector<CSimulatedDisplay*> mDisplays;
    std::unique_ptr<CProgressWidget> mProgress;
    std::unique_ptr<CScreenShotReceiver> mReceiver;
    QTemporaryDir mDir;
};

// Any packet size gives the same picture; 56 bytes a packet make 172
// packets, numbered 0 to 127 and then 0 again.
TEST_F(ScreenShotTest, SavesThePicturePixelForPixel)
{
    Start();
    for (unsigned size : {112u, 56u, 13u}) {
        SCOPED_TRACE(size);
        mDisplays[0]->SetPacketDataSize(size);
        mConsoles[0]->ClearLog();
        const QString path = Path(QStringLiteral("shot%1.png").arg(size));
        EXPECT_EQ(CScreenShotReceiver::kEnd_Saved, Shoot(TokenOf(0), path));
        ExpectPicture(path, mDisplays[0]->GetPicture());
        EXPECT_EQ((std::vector<tBytes>{kMeterOff, kRequest, kMeterOn}), ShotRequests(0)) << "metering off and on";
        EXPECT_TRUE(WaitUntil([&] { return ProgressText() == QStringLiteral("Done"); }));
        EXPECT_EQ(QStringLiteral("Close"), ButtonText());
        EXPECT_EQ(100, ProgressValue());
        EXPECT_EQ(QStringLiteral("Screen Shot"), mProgress->windowTitle());
    }
}

TEST_F(ScreenShotTest, FirstBitIsTheTopLeftPixel)
{
    Start();
    tBytes picture(CSimulatedDisplay::kPictureBytes, 0);
    picture[0] = 0x80;
    mDisplays[0]->SetPicture(picture);
    ASSERT_EQ(CScreenShotReceiver::kEnd_Saved, Shoot(TokenOf(0), Path()));
    const QImage image(Path(), "PNG");
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(2, 2) | 0xFF000000);
    for (int x = 3; x <= 9; ++x)
        EXPECT_EQ(qRgb(255, 255, 255), image.pixel(x, 2) | 0xFF000000) << x;
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(1, 2) | 0xFF000000) << "the border";
}

// Every end without a picture: no file, metering back on, the receiver idle
// for the next shot. A short dump shows an error with "Close"; the others
// hide the window.
TEST_F(ScreenShotTest, EndsWithoutAFile)
{
    struct stCase {
        const char* mWhat;
        std::function<void(CSimulatedDisplay&)> mSetUp;
        CScreenShotReceiver::tEnd mEnd;
    };
    const stCase cases[] = {
        {"packet repeated", [](CSimulatedDisplay& d) { d.RepeatPacket(5); }, CScreenShotReceiver::kEnd_WrongPacket},
        {"packet skipped", [](CSimulatedDisplay& d) { d.SkipPacket(5); }, CScreenShotReceiver::kEnd_WrongPacket},
        {"another file", [](CSimulatedDisplay& d) { d.SetFileName("lcd1"); }, CScreenShotReceiver::kEnd_WrongName},
        {"9,599 bytes", [](CSimulatedDisplay& d) { d.SetBytesSent(9599); }, CScreenShotReceiver::kEnd_Short},
        {"console cancel", [](CSimulatedDisplay& d) { d.SetEnding(CSimulatedDisplay::kEnding_Cancel); },
         CScreenShotReceiver::kEnd_Cancelled},
    };
    Start();
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        CSimulatedDisplay& display = *mDisplays[0];
        display.RepeatPacket(-1);
        display.SkipPacket(-1);
        display.SetFileName("lcd0");
        display.SetBytesSent(CSimulatedDisplay::kPictureBytes);
        display.SetEnding(CSimulatedDisplay::kEnding_EndOfFile);
        c.mSetUp(display);
        mConsoles[0]->ClearLog();
        EXPECT_EQ(c.mEnd, Shoot(TokenOf(0), Path()));
        EXPECT_FALSE(QFileInfo::exists(Path()));
        EXPECT_EQ((std::vector<tBytes>{kMeterOff, kRequest, kMeterOn}), ShotRequests(0));
        if (c.mEnd == CScreenShotReceiver::kEnd_Short) {
            EXPECT_TRUE(WaitUntil([&] { return ButtonText() == QStringLiteral("Close"); }));
            EXPECT_EQ(QStringLiteral("The mixer sent an incomplete picture: no file was saved."), ProgressText());
            EXPECT_NE(100, ProgressValue());
            EXPECT_TRUE(mProgress->isVisible());
        } else {
            EXPECT_TRUE(WaitUntil([&] { return !mProgress->isVisible(); }));
        }
    }
    // More than the picture: the excess is dropped.
    mDisplays[0]->SetEnding(CSimulatedDisplay::kEnding_EndOfFile);
    mDisplays[0]->SetBytesSent(CSimulatedDisplay::kPictureBytes + 300);
    EXPECT_EQ(CScreenShotReceiver::kEnd_Saved, Shoot(TokenOf(0), Path()));
    ExpectPicture(Path(), mDisplays[0]->GetPicture());
}

// A PNG that cannot be written: an error with "Close", and an older file of
// that name is left as it was.
TEST_F(ScreenShotTest, UnwritableFileIsAnError)
{
    Start();
    EXPECT_EQ(CScreenShotReceiver::kEnd_WriteFailed, Shoot(TokenOf(0), Path(QStringLiteral("none/shot.png"))));
    EXPECT_TRUE(WaitUntil([&] { return ButtonText() == QStringLiteral("Close"); }));
    EXPECT_TRUE(ProgressText().startsWith(QStringLiteral("Can not write the file ")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("none/shot.png"))));
    EXPECT_EQ((std::vector<tBytes>{kMeterOff, kRequest, kMeterOn}), ShotRequests(0));

    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("folder.png")));
    EXPECT_EQ(CScreenShotReceiver::kEnd_WriteFailed, Shoot(TokenOf(0), Path(QStringLiteral("folder.png"))));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("folder.png"))).isDir());
    EXPECT_EQ(QStringList(),
              QDir(Path(QStringLiteral("folder.png"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries));
}

// A disk that fills up while the PNG is written over an older one: the
// older file stays byte for byte, nothing is left beside it, and the window
// says which file failed and why instead of "Done". A plain picture makes a
// PNG smaller than one write buffer, a noisy one a larger PNG.
TEST_F(ScreenShotTest, AFullDiskKeepsTheOlderPicture)
{
    Start();
    tBytes noise(CSimulatedDisplay::kPictureBytes);
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    const struct {
        const char* what;
        tBytes picture;
        uint64_t limit;
    } cases[] = {
        {"plain", tBytes(CSimulatedDisplay::kPictureBytes, 0), 200},
        {"noisy", noise, 4096},
    };
    const QByteArray older(3000, 'o');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile file(Path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(older.size(), file.write(older));
        }
        mDisplays[0]->SetPicture(c.picture);
        {
            CFileSizeLimit full(c.limit);
            ASSERT_TRUE(full.IsSet());
            EXPECT_EQ(CScreenShotReceiver::kEnd_WriteFailed, Shoot(TokenOf(0), Path()));
        }
        EXPECT_TRUE(WaitUntil([&] { return ButtonText() == QStringLiteral("Close"); }));
        EXPECT_EQ(QStringLiteral("Can not write the file ") + Path() + QStringLiteral(": File too large."),
                  ProgressText());
        EXPECT_NE(100, ProgressValue());
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(older, file.readAll());
        EXPECT_EQ(QStringList{QStringLiteral("shot.png")},
                  QDir(mDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        // With room again the same picture is saved whole.
        EXPECT_EQ(CScreenShotReceiver::kEnd_Saved, Shoot(TokenOf(0), Path()));
        ExpectPicture(Path(), c.picture);
        if (std::string(c.what) == "noisy") {
            EXPECT_GT(QFileInfo(Path()).size(), 16384) << "not larger than one write buffer";
        }
    }
}

// The picture is taken only from the console asked: another console's dump
// (a header, packets from 0, an end) changes nothing.
TEST_F(ScreenShotTest, OnlyTheAskedConsoleIsHeard)
{
    Start(2);
    mDisplays[1]->SetEnding(CSimulatedDisplay::kEnding_None);
    mReceiver->SetTargetToken(TokenOf(1));
    mReceiver->TakeScreenShot(Path());
    ASSERT_TRUE(WaitUntil([&] { return mDisplays[1]->GetRequestCount() == 1; }));
    ASSERT_TRUE(mHost.Settle());
    for (const tBytes& frame : mDisplays[0]->BuildDump())
        mConsoles[0]->Send(frame);
    ASSERT_TRUE(mHost.Settle());
    EXPECT_FALSE(mReceiver->IsIdle());
    EXPECT_EQ(0u, mDisplays[0]->GetRequestCount());

    mConsoles[1]->Send(tBytes{0xF0, 0x7E, 0x7F, 0x7B, 0x00, 0xF7});
    ASSERT_TRUE(WaitUntil([&] { return mReceiver->IsIdle(); }));
    EXPECT_EQ(CScreenShotReceiver::kEnd_Saved, mReceiver->GetLastEnd());
    ExpectPicture(Path(), mDisplays[1]->GetPicture());
    EXPECT_TRUE(ShotRequests(0).empty()) << "the other console's metering stays as it was";
}

// No target: the first console. A target without an output: ends at once.
TEST_F(ScreenShotTest, TargetConsole)
{
    Start(2);
    EXPECT_EQ(CScreenShotReceiver::kEnd_Saved, Shoot(kNoToken, Path()));
    ExpectPicture(Path(), mDisplays[0]->GetPicture());
    EXPECT_EQ(0u, mDisplays[1]->GetRequestCount());

    mReceiver->SetTargetToken(999);
    mReceiver->TakeScreenShot(Path(QStringLiteral("none.png")));
    EXPECT_TRUE(mReceiver->IsIdle());
    EXPECT_EQ(CScreenShotReceiver::kEnd_NoOutput, mReceiver->GetLastEnd());
}

// The user's Cancel ends a shot that never completes, at the next tick;
// a second TakeScreenShot while one runs is ignored.
TEST_F(ScreenShotTest, UserCancel)
{
    Start();
    mDisplays[0]->SetEnding(CSimulatedDisplay::kEnding_None);
    mDisplays[0]->SetBytesSent(CSimulatedDisplay::kPictureBytes / 2);
    mReceiver->SetTargetToken(TokenOf(0));
    mReceiver->TakeScreenShot(Path());
    mReceiver->TakeScreenShot(Path(QStringLiteral("second.png")));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(1u, mDisplays[0]->GetRequestCount());
    ASSERT_TRUE(WaitUntil([&] { return mProgress->isVisible(); }));
    mProgress->cancelPressed();
    ASSERT_TRUE(WaitUntil([&] { return mReceiver->IsIdle(); }));
    EXPECT_EQ(CScreenShotReceiver::kEnd_UserCancel, mReceiver->GetLastEnd());
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ((std::vector<tBytes>{kMeterOff, kRequest, kMeterOn}), ShotRequests(0));
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

// Destroyed mid-shot (the program quitting): the console gets its metering
// back as at every other end; a receiver that is idle sends nothing.
TEST_F(ScreenShotTest, DestroyedMidShotSwitchesMeteringBackOn)
{
    Start();
    mDisplays[0]->SetEnding(CSimulatedDisplay::kEnding_None);
    mDisplays[0]->SetBytesSent(CSimulatedDisplay::kPictureBytes / 2);
    mReceiver->SetTargetToken(TokenOf(0));
    mReceiver->TakeScreenShot(Path());
    ASSERT_TRUE(mHost.Settle());
    ASSERT_FALSE(mReceiver->IsIdle());
    mReceiver.reset();
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ((std::vector<tBytes>{kMeterOff, kRequest, kMeterOn}), ShotRequests(0));
    EXPECT_FALSE(QFileInfo::exists(Path()));

    mConsoles[0]->ClearLog();
    mReceiver.reset(new CScreenShotReceiver(kKDAEventQueueID, *mProgress));
    mReceiver.reset();
    ASSERT_TRUE(mHost.Settle());
    EXPECT_TRUE(ShotRequests(0).empty());
}

} // namespace
