// The firmware updater end to end: the real program with a simulated console
// (KDAssistantSim), an image named on the command line, and the update
// started from the firmware window.
#include "ChildStacks.h"
#include "FirmwareImageWriter.h"
#include "KDASettings.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own fixture, so both temporary folders are new for every test, and the image
// path below never clashes with another test's image.
class FirmwareUpdateSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If a temporary folder could not be created, the test stops here, before the program is
        // started with a path into that folder.
        ASSERT_TRUE(mConfig.isValid());
        ASSERT_TRUE(mFiles.isValid());
    }

    // Builds a one-block firmware image whose header carries inModelCode, writes it as KX.kup in
    // the files folder and returns its path. The tests pass 6 for an image the simulated
    // model=1600 console accepts and 7 for one it refuses.
    QString WriteImage(uint8_t inModelCode)
    {
        NKDATest::stTestFirmware firmware;
        firmware.mHeader.mMemberCodeLS = inModelCode;
        firmware.mHeader.mOSBuild = 0x12400;
        firmware.mHeader.mOSVersion = u"1.60";
        firmware.mImages.resize(1);
        firmware.mImages[0].mBlocks.push_back(NKDATest::MakeBlock(0x10000, std::vector<uint8_t>(5000, 0x42)));
        // Every call writes the same file name, so a second call within one test would overwrite
        // the first image.
        const QString path = mFiles.path() + QStringLiteral("/KX.kup");
        EXPECT_TRUE(NKDATest::WriteFileBytes(path.toStdString(), NKDATest::FirmwareImageBytes(firmware)));
        return path;
    }

    // Runs the simulator binary with inArgs and returns its non-empty stdout lines without the
    // "request: " lines. outExit receives the exit code, or -1 when the process did not exit
    // normally.
    QStringList Run(const QStringList& inArgs, int* outExit)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Pointing XDG_CONFIG_HOME at mConfig keeps every setting the program reads or writes
        // inside the test's folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mConfig.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KDA_SIM_PATH), inArgs);
        // Waits up to 90000 ms. A non-empty result means the process was killed, and it holds the
        // process's stacks, which the failure message prints.
        const std::string hung = NKDATest::WaitOrKillWithStacks(process, 90000);
        EXPECT_TRUE(hung.empty()) << hung;
        *outExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        QStringList lines;
        for (const QString& line :
             QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Request lines are dropped, so the exact-line checks and the prompt count see only
            // the reported events.
            if (!line.startsWith(QStringLiteral("request: ")))
                lines << line;
        }
        return lines;
    }

    // Returns the lines that start with inPrefix, in their original order. The tests use it to
    // count one kind of event.
    static QStringList With(const QStringList& inLines, const QString& inPrefix)
    {
        QStringList found;
        for (const QString& line : inLines) {
            if (line.startsWith(inPrefix))
                found << line;
        }
        return found;
    }

    QTemporaryDir mConfig;
    QTemporaryDir mFiles;
};

} // namespace

// The console reboots into its boot loader and back; neither reboot is
// reported as a lost console, closing the window is refused while the update
// runs, and the program ends with the completion box.
TEST_F(FirmwareUpdateSimTest, AFullUpdateFromTheWindowEndsWithTheCompletionBox)
{
    const QString image = WriteImage(6);
    int exitCode = -1;
    // --quit-after 60000 sets a limit the program should never reach. The "quit: requested" check
    // below fails if that limit had to stop it.
    const QStringList lines =
        Run({QStringLiteral("--console"), QStringLiteral("model=1600"), QStringLiteral("--fw-update"),
             QStringLiteral("300"), QStringLiteral("--quit-after"), QStringLiteral("60000"), image},
            &exitCode);
    const QString dump = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(0, exitCode) << dump.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("firmware-window: file=") + image + QStringLiteral(" update-enabled=1")))
        << dump.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("firmware: upgrading=1"))) << dump.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("firmware: close-accepted=0"))) << dump.toStdString();
    const QStringList prompts = With(lines, QStringLiteral("prompt: "));
    // Exactly one prompt is allowed, so any other message box shown during the update or its
    // reboots fails the test.
    ASSERT_EQ(1, prompts.size()) << dump.toStdString();
    EXPECT_EQ(QStringLiteral("prompt: information parent=main title=Firmware Update Completed format=plain "
                             "text=Completed Firmware update. Please restart KDA"),
              prompts[0]);
    EXPECT_FALSE(lines.contains(QStringLiteral("quit: requested"))) << "the program did not quit by itself";
    // The console went through its boot loader (the kind-16 event).
    EXPECT_FALSE(With(lines, QStringLiteral("project-event: kind=16")).isEmpty()) << dump.toStdString();
}

// Cancelled once the console has rebooted into its boot loader: the console
// stays there, and the main window says so as it does for a console found in
// its boot loader at start-up.
TEST_F(FirmwareUpdateSimTest, ACancelledDownloadLeavesTheMainWindowSayingBootLoader)
{
    const QString image = WriteImage(6);
    int exitCode = -1;
    // These are the full-update arguments plus --fw-cancel, so this test differs from the one
    // above only by the cancel.
    const QStringList lines = Run({QStringLiteral("--console"), QStringLiteral("model=1600"),
                                   QStringLiteral("--fw-update"), QStringLiteral("300"), QStringLiteral("--fw-cancel"),
                                   QStringLiteral("--quit-after"), QStringLiteral("60000"), image},
                                  &exitCode);
    const std::string dump = lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(0, exitCode) << dump;
    EXPECT_TRUE(lines.contains(QStringLiteral("info-box: Connected to:KX-1600"))) << dump; // before
    EXPECT_TRUE(lines.contains(QStringLiteral("click: Cancel"))) << dump;
    ASSERT_EQ(1, With(lines, QStringLiteral("after-cancel: state=7")).size()) << dump; // failed
    EXPECT_TRUE(lines.contains(QStringLiteral("after-cancel: info-box=Connected to:KX-1600 (boot loader)"))) << dump;
    // Exactly one card line is expected after the cancel. It reports no cards and names the
    // console in its hint.
    const QStringList cards = With(lines, QStringLiteral("after-cancel: cards=0 hint=KX-1600"));
    ASSERT_EQ(1, cards.size()) << dump;
    EXPECT_TRUE(cards[0].contains(QStringLiteral(" runs its boot loader, so its card cannot be listed."))) << dump;
}

// An image made for model code 7 is opened with a model=1600 console. The window names the file
// but leaves the update disabled, and a warning with no parent window appears.
TEST_F(FirmwareUpdateSimTest, AnImageForAnotherModelIsShownAndNotOffered)
{
    const QString image = WriteImage(7);
    int exitCode = -1;
    // No update is started here, so a short --quit-after value is enough.
    const QStringList lines = Run({QStringLiteral("--console"), QStringLiteral("model=1600"),
                                   QStringLiteral("--quit-after"), QStringLiteral("500"), image},
                                  &exitCode);
    const QString dump = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(0, exitCode) << dump.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("firmware-window: file=") + image + QStringLiteral(" update-enabled=0")))
        << dump.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("prompt: warning parent=none title=Warning format=plain "
                                              "text=This file does not match the target mixer.")))
        << dump.toStdString();
}
