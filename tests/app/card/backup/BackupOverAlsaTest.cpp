// A backup over the ALSA backend, with the console as a USB-MIDI device on a
// stand-in for the kernel's sequencer: the card's packets reach the host as
// the kernel hands them over, in events of at most 256 bytes.
#include "BackupFixture.h"

namespace NKDATest {
namespace {

class BackupOverAlsaTest : public CBackupFixture
{
};

TEST_F(BackupOverAlsaTest, AProjectArrivesWholeThroughTheSequencer)
{
    CSimulatedCardModel card;
    stCardProject& song = card.AddProject("Song");
    song.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(1500, 1));
    song.AddFolder("Audio");
    song.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(40000, 2));
    mHost.GetSimulator().UseFakeAlsa();
    Start(card);

    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    const tBytes expected = mCard->BuildArchive("Song");
    const tBytes archive = ReadFile(ArchivePath("Song"));
    ASSERT_EQ(expected.size(), archive.size());
    EXPECT_TRUE(archive == expected);
    EXPECT_EQ(QString::fromLatin1("Backup Project completed."), ProgressText());
    // Every packet acknowledged the first time: nothing was lost or cut.
    for (const stCardRequest& request : mCard->GetLog()) {
        EXPECT_FALSE(request.mMalformed) << request.mProblem;
        if (request.mCommand == 0x53) {
            EXPECT_EQ("no error", request.mText);
        }
    }
    EXPECT_EQ(0u, mHost.GetSimulator().GetFakeKernel()->GetInputOverflows(
                      mHost.GetSimulator().GetFakeKernel()->GetUserClients().front()));
}

} // namespace
} // namespace NKDATest
