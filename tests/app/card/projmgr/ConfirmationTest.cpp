// What the project manager checks and asks before a backup or a restore.
#include "KDASettings.h"
#include "ProjectManagerFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace NKDATest;

const QString kWarning = QStringLiteral("WARNING: The overwritten files will be erased.");
const QString kNoUndo = QStringLiteral("There is no undo for this operation.");

// Each name is checked against two rules on their own: whether CheckI11NChar lets it go to a
// console, and whether IsValidHostFileName lets it name an archive on the host. A name can pass
// one rule and fail the other, as "Café" does.
TEST(ProjectNames, WhatMayGoToAConsoleAndWhatMayNameAnArchive)
{
    struct stCase {
        QString mName;
        bool mToConsole;
        bool mFileName;
    };
    // By the table, a console takes only 7-bit characters other than NUL, so DEL ("\x7F~") passes
    // and "Café" fails. A file name must not be empty, ".", ".." or hold '/' or NUL, yet "..." is
    // accepted.
    const stCase cases[] = {
        {QStringLiteral("Live Show 12"), true, true},
        {QStringLiteral(""), true, false},
        {QStringLiteral("."), true, false},
        {QStringLiteral(".."), true, false},
        {QStringLiteral("..."), true, true},
        {QStringLiteral("a/b"), true, false},
        {QStringLiteral("/"), true, false},
        {QString(QChar(0)) + QStringLiteral("x"), false, false},
        {QStringLiteral("\x7F~"), true, true},
        {QStringLiteral("Caf\u00E9"), false, true},  // Latin-1 is not 7-bit
        {QStringLiteral("\u20AC"), false, true},     // beyond Latin-1
        {QStringLiteral("\U0001F3B5"), false, true}, // beyond 16 bits
    };
    for (const stCase& c : cases) {
        // SCOPED_TRACE tags any failure inside the loop with the name being checked, turned to
        // UTF-8.
        SCOPED_TRACE(c.mName.toStdString());
        EXPECT_EQ(c.mToConsole, CProjectManager::CheckI11NChar(c.mName));
        EXPECT_EQ(c.mFileName, CProjectManager::IsValidHostFileName(c.mName));
    }
    // ArchivePath puts exactly one slash between folder and name and appends ".kob". So
    // "/host/dir/" gives the same path as "/host/dir", and "/" gives "/Song.kob" rather than
    // "//Song.kob".
    EXPECT_EQ(QStringLiteral("/host/dir/Song.kob"),
              CProjectManager::ArchivePath(QStringLiteral("/host/dir"), QStringLiteral("Song")));
    EXPECT_EQ(QStringLiteral("/host/dir/Song.kob"),
              CProjectManager::ArchivePath(QStringLiteral("/host/dir/"), QStringLiteral("Song")));
    EXPECT_EQ(QStringLiteral("/Song.kob"), CProjectManager::ArchivePath(QStringLiteral("/"), QStringLiteral("Song")));
}

// The project-manager fixture, plus a temporary host folder for archives and a skip-confirmation
// preference held off.
class ConfirmationTest : public CProjectManagerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        // Each test starts with confirmation asked. Tests that turn the skip preference on rely on
        // TearDown to turn it off again before the next test.
        CKDASettings().SetSkipBackupRestoreConfirmation(false);
    }

    void TearDown() override
    {
        // Reset before the base TearDown stops the host, destroys the manager and removes the
        // prompts.
        CKDASettings().SetSkipBackupRestoreConfirmation(false);
        CProjectManagerFixture::TearDown();
    }

    // The card of the restore checks: the current project, a protected one
    // and a free one.
    void StartWithCard()
    {
        // Console 0's card holds "Live" as the current project, "Keep" flagged protected by the
        // third argument, and the unprotected "Free". Console 1 reports no card, which the "no
        // card" restore refusal uses.
        CSimulatedCardModel card;
        card.AddTypicalProject("Live");
        card.AddProject("Keep", stCardDate(), true);
        card.AddProject("Free");
        card.mCurrentProject = "Live";
        CSimulatedCardModel empty;
        empty.mPresent = false;
        Start({card, empty});
        // Both consoles are scanned to the end first, so the manager knows each card's projects
        // before a backup or restore is asked for.
        ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan(0));
        ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan(1));
        // The log is cleared after the scans, so a later empty log means the call under test sent
        // the card nothing.
        mCards[0]->ClearLog();
    }

    // The console answers nothing and no deadline falls due: a backup
    // started now stays in its first step.
    void HoldTheBackup()
    {
        mConsoles[0]->DropReplies(-1);
        // DriveTime stops the host's ticks, so no deadline passes unless the test passes it, and
        // the backup cannot time out of its first step.
        DriveTime();
    }

    // Used with and without the final slash, to show that overwrite detection is the same either
    // way while the "to" line echoes the folder as it was passed.
    QString Folder(bool inFinalSlash = false) const
    {
        return mFolder.path() + (inFinalSlash ? QStringLiteral("/") : QString());
    }

    void MakeArchive(const QString& inName, const QByteArray& inContents = QByteArrayLiteral("old archive"))
    {
        // The file is closed, and so written out, when the QFile leaves scope at the end of this
        // method.
        QFile file(mFolder.path() + QLatin1Char('/') + inName + QStringLiteral(".kob"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(inContents);
    }

    // For example, Names(3) gives "Song 0", "Song 1", "Song 2". Names(20, "Other ") gives names
    // that have no archive in the folder.
    static QStringList Names(int inCount, const QString& inPrefix = QStringLiteral("Song "))
    {
        QStringList names;
        for (int i = 0; i < inCount; ++i)
            names << inPrefix + QString::number(i);
        return names;
    }

    // Nothing started: no event to the main window, the record idle, the
    // card asked for nothing.
    void ExpectNothingStarted()
    {
        ASSERT_TRUE(mHost.Settle());
        // The predicate never holds, so this is a fixed 50 ms wait. It gives anything posted by
        // the call time to arrive before the absence checks below.
        WaitUntil([] { return false; }, 50);
        EXPECT_TRUE(mMainWindow.mEvents.empty());
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(TokenOf(0)));
        EXPECT_TRUE(mCards[0]->GetLog().empty());
    }

    QTemporaryDir mFolder;
};

TEST_F(ConfirmationTest, BackupRefusesNamesThatCannotNameAFile)
{
    StartWithCard();
    // Accepting every question shows that the refusal does not depend on the answer.
    mPrompts->mAnswer = true;
    const QStringList bad = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                             QStringLiteral("a") + QChar(0) + QStringLiteral("b")};
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        mPrompts->mShown.clear();
        // Each bad name is sent alongside the valid "Free". The whole request is refused with one
        // inform, and "Free" is not backed up either.
        Manager().BackupProjects(TokenOf(0), {QStringLiteral("Free"), name}, Folder());
        ASSERT_EQ(1u, mPrompts->mShown.size());
        EXPECT_EQ(QStringLiteral("inform"), mPrompts->mShown[0].mKind);
        EXPECT_EQ(QStringLiteral("Backup project"), mPrompts->mShown[0].mTitle);
        EXPECT_EQ(QStringLiteral("Can not backup the project \"") + name +
                      QStringLiteral("\": its name can not be used as a file name."),
                  mPrompts->mShown[0].mText);
        ExpectNothingStarted();
    }
    // The folder stays empty: no archive was written, not even for "Free".
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ConfirmationTest, BackupWaitsForABusyConsole)
{
    StartWithCard();
    mPrompts->mAnswer = true;
    const tToken token = TokenOf(0);
    // A card scan in progress: its first request is answered late.
    mCards[0]->SetSlowCommand(0x02, 800, 1);
    const size_t before = CountScanEnds(token);
    ASSERT_TRUE(Manager().RequestCFInfo(token, 0));
    // A non-idle status confirms the scan is still in progress, so the refusal below comes from
    // the busy console.
    ASSERT_NE(kProjMgrStatus_Idle, Manager().GetStatus(token));

    mPrompts->mShown.clear();
    Manager().BackupProjects(token, {QStringLiteral("Free")}, Folder());
    ASSERT_EQ(1u, mPrompts->mShown.size());
    EXPECT_EQ(QStringLiteral("inform"), mPrompts->mShown[0].mKind);
    EXPECT_EQ(QStringLiteral("The mixer is busy. Please start the backup again when it has finished."),
              mPrompts->mShown[0].mText);

    // The scan goes on undisturbed and nothing of a backup reached the card.
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), WaitForScanEnd(token, before + 1));
    ASSERT_TRUE(mHost.Settle());
    for (const auto& request : mCards[0]->GetLog())
        EXPECT_NE(0x14, request.mCommand);
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ConfirmationTest, BackupOverwritingAnArchiveListsItWithTheWarning)
{
    StartWithCard();
    MakeArchive(QStringLiteral("Free"));
    // A fresh ask box is expected on each pass because mAnswer keeps its default of false, so
    // nothing starts between passes.
    for (bool slash : {false, true}) {
        SCOPED_TRACE(slash ? "folder with its final slash" : "folder without it");
        mPrompts->mShown.clear();
        Manager().BackupProjects(TokenOf(0), {QStringLiteral("Free"), QStringLiteral("Keep")}, Folder(slash));
        ASSERT_EQ(1u, mPrompts->mShown.size());
        const CScriptedPrompts::stPrompt& box = mPrompts->mShown[0];
        EXPECT_EQ(QStringLiteral("ask"), box.mKind);
        EXPECT_EQ(QStringLiteral("Backup project"), box.mTitle);
        EXPECT_EQ(QStringLiteral("OK"), box.mAccept);
        // Worked case: "Free.kob" exists, so its full path, with a single slash, comes under
        // "Overwrite". Both names come under "and Backup", indented five spaces, and the "to" line
        // repeats the folder exactly as passed. A blank line and the two warnings follow.
        const QStringList lines = {QStringLiteral("Overwrite"),
                                   QStringLiteral("     ") + mFolder.path() + QStringLiteral("/Free.kob"),
                                   QStringLiteral("and Backup"),
                                   QStringLiteral("     Free"),
                                   QStringLiteral("     Keep"),
                                   QStringLiteral("to ") + Folder(slash),
                                   QString(),
                                   kWarning,
                                   kNoUndo};
        EXPECT_EQ(lines.join(QLatin1Char('\n')), box.mText);
        ExpectNothingStarted();
    }
}

TEST_F(ConfirmationTest, BackupAsksUnlessTheSkipPreferenceIsOnAndNothingIsOverwritten)
{
    StartWithCard();
    Manager().BackupProjects(TokenOf(0), {QStringLiteral("Free")}, Folder());
    ASSERT_EQ(1u, mPrompts->mShown.size());
    // With no archive for "Free" and skip off, the box has only the three lines, with no blank
    // line and no warnings.
    EXPECT_EQ((QStringList{QStringLiteral("Backup"), QStringLiteral("     Free"), QStringLiteral("to ") + Folder()})
                  .join(QLatin1Char('\n')),
              mPrompts->mShown[0].mText);
    ExpectNothingStarted();

    CKDASettings().SetSkipBackupRestoreConfirmation(true);
    // Skip is now on, but "Keep.kob" exists, so the question is still asked.
    MakeArchive(QStringLiteral("Keep"));
    mPrompts->mShown.clear();
    Manager().BackupProjects(TokenOf(0), {QStringLiteral("Keep")}, Folder());
    EXPECT_EQ(1u, mPrompts->mShown.size()) << "an archive would be replaced";
    ExpectNothingStarted();

    // Unasked: the backup starts at once, and stays at its first request (a
    // console that answers could finish it before the status is read).
    HoldTheBackup();
    mPrompts->mShown.clear();
    // Only "Keep.kob" was made, so backing up "Free" overwrites nothing and, with skip on, nothing
    // is asked.
    Manager().BackupProjects(TokenOf(0), {QStringLiteral("Free")}, Folder());
    EXPECT_TRUE(mPrompts->mShown.empty());
    // The status is read straight after the call and already shows the backup; HoldTheBackup keeps
    // it there.
    EXPECT_EQ(kProjMgrStatus_Backup, Manager().GetStatus(TokenOf(0)));
    ASSERT_TRUE(WaitUntil([&] { return !mMainWindow.mEvents.empty(); }));
    // The first thing the started backup posts to the main window is StopMTCInput, with value 0
    // and the console's token.
    EXPECT_EQ(CProjectEvent::kProjectEvent_StopMTCInput, mMainWindow.mEvents[0].mKind);
    EXPECT_EQ(QStringLiteral("StopMTCInput"), mMainWindow.mEvents[0].mText);
    EXPECT_EQ(0, mMainWindow.mEvents[0].mValue);
    EXPECT_EQ(TokenOf(0), mMainWindow.mEvents[0].mToken);
}

TEST_F(ConfirmationTest, ConfirmedBackupDeletesNoArchive)
{
    StartWithCard();
    MakeArchive(QStringLiteral("Free"), QByteArrayLiteral("the only copy"));
    HoldTheBackup();
    mPrompts->mAnswer = true;
    // Accepted while "Free.kob" exists: the backup starts, but at its first step the existing
    // archive still holds its old contents.
    Manager().BackupProjects(TokenOf(0), {QStringLiteral("Free")}, Folder());
    ASSERT_EQ(1u, mPrompts->mShown.size());
    EXPECT_EQ(kProjMgrStatus_Backup, Manager().GetStatus(TokenOf(0)));
    QFile archive(Folder() + QStringLiteral("/Free.kob"));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArrayLiteral("the only copy"), archive.readAll());
}

TEST_F(ConfirmationTest, LongBackupListsUseTheListDialog)
{
    StartWithCard();
    MakeArchive(QStringLiteral("Song 0"));
    // 19 names and one archive: 20 lines counted.
    Manager().BackupProjects(TokenOf(0), Names(19), Folder());
    ASSERT_EQ(1u, mPrompts->mShown.size());
    const CScriptedPrompts::stPrompt& list = mPrompts->mShown[0];
    EXPECT_EQ(QStringLiteral("list"), list.mKind);
    EXPECT_EQ(QStringLiteral("Backup?"), list.mTitle);
    EXPECT_EQ(QStringLiteral("Are you sure you want to backup these projects?\n\n") + kWarning + QStringLiteral("\n") +
                  kNoUndo,
              list.mText);
    EXPECT_TRUE(list.mOKIsDefault);
    // The 23 lines are "Overwrite", the one archive path, "and Backup", 19 names and the "to"
    // line. The warnings move from the lines into the dialog text.
    ASSERT_EQ(23, list.mLines.size());
    EXPECT_EQ(QStringLiteral("Overwrite"), list.mLines.first());
    EXPECT_EQ(QStringLiteral("to ") + Folder(), list.mLines.last());
    EXPECT_FALSE(list.mLines.contains(kWarning));

    // 18 names and one archive: the box, with the warning lines.
    mPrompts->mShown.clear();
    // Here 18 + 1 = 19 lines, below the threshold, so the ask box is used and the warnings stay at
    // the end of its text.
    Manager().BackupProjects(TokenOf(0), Names(18), Folder());
    ASSERT_EQ(1u, mPrompts->mShown.size());
    EXPECT_EQ(QStringLiteral("ask"), mPrompts->mShown[0].mKind);
    EXPECT_TRUE(mPrompts->mShown[0].mText.endsWith(QStringLiteral("\n\n") + kWarning + QStringLiteral("\n") + kNoUndo));

    // 20 names and no archive: the list without warnings.
    mPrompts->mShown.clear();
    // 20 names and no archive still reach 20 lines, so the list is used. Its first line is
    // "Backup" and its text has no warnings.
    Manager().BackupProjects(TokenOf(0), Names(20, QStringLiteral("Other ")), Folder());
    ASSERT_EQ(1u, mPrompts->mShown.size());
    EXPECT_EQ(QStringLiteral("Are you sure you want to backup these projects?"), mPrompts->mShown[0].mText);
    EXPECT_EQ(QStringLiteral("Backup"), mPrompts->mShown[0].mLines.first());
    ExpectNothingStarted();
}

TEST_F(ConfirmationTest, BackingUpTheCurrentProjectIsAskedFirst)
{
    StartWithCard();
    // "Live" is the current project, so a separate question about copying it from the card comes
    // before the list confirmation. Declining it (mAnswer is false) ends the request.
    Manager().BackupProjects(TokenOf(0), {QStringLiteral("Free"), QStringLiteral("Live")}, Folder());
    ASSERT_EQ(1u, mPrompts->mShown.size()) << "refused: nothing more is asked";
    const CScriptedPrompts::stPrompt& box = mPrompts->mShown[0];
    EXPECT_EQ(QStringLiteral("Backup current project"), box.mTitle);
    EXPECT_EQ(QStringLiteral("Attempting to copy current project. Copy version from CF?"), box.mText);
    EXPECT_EQ(QStringLiteral("Yes"), box.mAccept);
    ExpectNothingStarted();
}

TEST_F(ConfirmationTest, RestoreRefusals)
{
    StartWithCard();
    // One refused restore: the token of the console asked, the archive paths, and the kind and
    // text of the single message expected.
    struct stCase {
        const char* mWhat;
        tToken mToken;
        QStringList mPaths;
        QString mKind;
        QString mText;
    };
    const std::vector<stCase> cases = {
        {"a name beyond 7 bits ends the request there",
         TokenOf(0),
         {QStringLiteral("/a/Free.kob"), QStringLiteral("/a/Caf\u00E9.kob"), QStringLiteral("/a/Live.kob")},
         QStringLiteral("critical"),
         QStringLiteral("Can not restore Caf\u00E9 because project name is invalid!")},
        {"an empty name",
         TokenOf(0),
         {QStringLiteral("/a/.kob")},
         QStringLiteral("critical"),
         QStringLiteral("Can not restore  because project name is invalid!")},
        {"the current project",
         TokenOf(0),
         {QStringLiteral("/a/New.kob"), QStringLiteral("/b/Live.kob")},
         QStringLiteral("inform"),
         QStringLiteral("Can not restore mixer's current project.")},
        {"a protected project",
         TokenOf(0),
         {QStringLiteral("/a/Keep.kob"), QStringLiteral("/a/Free.kob")},
         QStringLiteral("inform"),
         QStringLiteral("Can not overwrite protected project:\nKeep\n")},
        {"no card",
         TokenOf(1),
         {QStringLiteral("/a/New.kob")},
         QStringLiteral("inform"),
         QStringLiteral("There is no CF in mixer")},
    };
    // Every question would be accepted, so each refusal must come before any question.
    mPrompts->mAnswer = true;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        mPrompts->mShown.clear();
        Manager().RestoreProjects(c.mToken, c.mPaths);
        ASSERT_EQ(1u, mPrompts->mShown.size());
        EXPECT_EQ(c.mKind, mPrompts->mShown[0].mKind);
        EXPECT_EQ(QStringLiteral("Restore project"), mPrompts->mShown[0].mTitle);
        EXPECT_EQ(c.mText, mPrompts->mShown[0].mText);
        ExpectNothingStarted();
    }
}

TEST_F(ConfirmationTest, RestoreConfirmationListsWhatItOverwrites)
{
    StartWithCard();
    // ".kob" is removed in any case: both "Free" archives overwrite one
    // project, named once.
    const QStringList paths = {QStringLiteral("/a/Free.kob"), QStringLiteral("/b/New.kob"),
                               QStringLiteral("/b/Free.KOB")};
    Manager().RestoreProjects(TokenOf(0), paths);
    ASSERT_EQ(1u, mPrompts->mShown.size());
    const CScriptedPrompts::stPrompt& box = mPrompts->mShown[0];
    EXPECT_EQ(QStringLiteral("ask"), box.mKind);
    EXPECT_EQ(QStringLiteral("Restore project"), box.mTitle);
    EXPECT_EQ(QStringLiteral("OK"), box.mAccept);
    EXPECT_EQ((QStringList{QStringLiteral("Overwrite"), QStringLiteral("     Free"), QStringLiteral("and Restore"),
                           QStringLiteral("     /a/Free.kob"), QStringLiteral("     /b/New.kob"),
                           QStringLiteral("     /b/Free.KOB"), QString(), kWarning, kNoUndo})
                  .join(QLatin1Char('\n')),
              box.mText);

    // The skip preference spares the question only when nothing is
    // overwritten.
    CKDASettings().SetSkipBackupRestoreConfirmation(true);
    mPrompts->mShown.clear();
    // "New" is not on the card, so nothing is overwritten and, with skip on, no question is asked.
    Manager().RestoreProjects(TokenOf(0), {QStringLiteral("/b/New.kob")});
    EXPECT_TRUE(mPrompts->mShown.empty());
    // That restore started, and ended at once: there is no such archive.
    ASSERT_TRUE(mHost.Settle());
    // Delivering the posted events lets the failed restore finish, so the status is idle again.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(TokenOf(0)));
    // Cleared because the restore that just ended posted to the main window, and
    // ExpectNothingStarted below expects no events.
    mMainWindow.mEvents.clear();
    // Lowercase ".kob" here, and "Free" is on the card, so this overwrites and is asked despite
    // the skip preference.
    Manager().RestoreProjects(TokenOf(0), {QStringLiteral("/b/Free.kob")});
    EXPECT_EQ(1u, mPrompts->mShown.size());

    // A long list goes to the list dialog.
    CKDASettings().SetSkipBackupRestoreConfirmation(false);
    mPrompts->mShown.clear();
    QStringList many;
    for (const QString& name : Names(20))
        many << QStringLiteral("/c/") + name + QStringLiteral(".kob");
    // None of the 20 names is on the card, so nothing is overwritten, yet 20 paths reach the list
    // threshold.
    Manager().RestoreProjects(TokenOf(0), many);
    ASSERT_EQ(1u, mPrompts->mShown.size());
    EXPECT_EQ(QStringLiteral("list"), mPrompts->mShown[0].mKind);
    EXPECT_EQ(QStringLiteral("Restore?"), mPrompts->mShown[0].mTitle);
    EXPECT_EQ(QStringLiteral("Are you sure you want to restore these projects?"), mPrompts->mShown[0].mText);
    // 21 lines: the 20 paths plus one more line.
    EXPECT_EQ(21, mPrompts->mShown[0].mLines.size());
    ExpectNothingStarted();
}

} // namespace
