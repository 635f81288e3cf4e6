// Editing a memo end to end: read from the card into a private file, the
// editor, and back onto the card.
#include "MemoFixture.h"

#include "EditMemoDialog.h"
#include "FileSizeLimit.h"
#include "KOBHeader.h"
#include "ProjectMemo.h"

#include <QFileInfo>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace NKDATest;

const char* const kProject = "Song";

CSimulatedCardModel CardWithMemo(const std::string& inMemo, bool inMemoFile = true)
{
    CSimulatedCardModel card;
    stCardProject& project = card.AddProject(kProject);
    project.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(40, 1));
    if (inMemoFile)
        project.AddTextFile("memo.txt", inMemo);
    card.mCurrentProject = kProject;
    return card;
}

class ProjectMemoTest : public CMemoFixture
{
protected:
    void StartMemo(const CSimulatedCardModel& inCard)
    {
        StartWith(inCard);
        mMemo.reset(new CProjectMemo());
        QObject::connect(mMemo.get(), &CProjectMemo::memoRead, [this](const QString& inText) { mRead << inText; });
        QObject::connect(mMemo.get(), &CProjectMemo::memoSaved, [this] { ++mSaved; });
        QObject::connect(mMemo.get(), &CProjectMemo::memoFailed, [this] { ++mFailed; });
        QObject::connect(mMemo.get(), &CProjectMemo::memoKept, [this](const QString& inText) { mKept << inText; });
    }

    void TearDown() override
    {
        mMemo.reset();
        CMemoFixture::TearDown();
    }

    std::string CardMemo() const
    {
        const CSimulatedCardModel card = mCards[0]->GetModel();
        const stCardItem* memo = card.FindProject(kProject)->Find("memo.txt");
        return memo ? std::string(memo->mData.begin(), memo->mData.end()) : std::string("<none>");
    }

    QStringList Shown() const
    {
        QStringList texts;
        for (const auto& prompt : mPrompts->mShown)
            texts << prompt.mTitle + QStringLiteral(" | ") + prompt.mText;
        return texts;
    }

    std::unique_ptr<CProjectMemo> mMemo;
    QStringList mRead;
    QStringList mKept;
    int mSaved = 0;
    int mFailed = 0;
};

TEST_F(ProjectMemoTest, CardPathsByModel)
{
    StartMemo(CardWithMemo("x"));
    EXPECT_EQ(QStringLiteral("/KORVID_KX-1600/bank001/Song/memo.txt"), CProjectMemo::CardMemoPath(Token(), "Song"));
    EXPECT_EQ(QString(), CProjectMemo::CardMemoPath(Token() + 1, "Song")) << "no console";
}

// What the editor saves is what the card then holds, and the memo shown is
// the card's, without its trailing blanks.
TEST_F(ProjectMemoTest, EditedMemoReachesTheCard)
{
    StartMemo(CardWithMemo("Set list:\n1. Intro   "));
    ASSERT_TRUE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
    const QString local = mMemo->GetLocalFile();
    // The file lies in a folder only this user may enter.
    const QFileInfo folder(QFileInfo(local).path());
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ExeUser,
              folder.permissions());
    ASSERT_TRUE(WaitUntil([&] { return !mRead.isEmpty(); }));
    EXPECT_EQ(QStringList{QStringLiteral("Set list:\n1. Intro")}, mRead);
    EXPECT_EQ(CProjectMemo::kState_Editing, mMemo->GetState());

    CEditMemoDialog dialog;
    dialog.SetMemoText(mRead.front());
    dialog.GetEditor()->textCursor().insertText(QStringLiteral("\n2. Ballad"));
    ASSERT_TRUE(mMemo->Save(dialog.MemoText()));
    ASSERT_TRUE(WaitUntil([&] { return mSaved + mFailed > 0; }));
    EXPECT_EQ(1, mSaved);
    EXPECT_EQ(dialog.MemoText().toStdString(), CardMemo());
    EXPECT_EQ("Set list:\n1. Intro\n2. Ballad", CardMemo());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath())) << "the temporary folder is gone";
    EXPECT_TRUE(mPrompts->mShown.empty());
    EXPECT_EQ(CProjectMemo::kState_Idle, mMemo->GetState());
}

TEST_F(ProjectMemoTest, MissingMemoOpensTheEditorEmpty)
{
    StartMemo(CardWithMemo("", false));
    ASSERT_TRUE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
    ASSERT_TRUE(WaitUntil([&] { return !mRead.isEmpty(); }));
    EXPECT_EQ(QStringList{QString()}, mRead);
    ASSERT_TRUE(mMemo->Save(QStringLiteral("First memo")));
    ASSERT_TRUE(WaitUntil([&] { return mSaved + mFailed > 0; }));
    EXPECT_EQ("First memo", CardMemo());
}

TEST_F(ProjectMemoTest, CancelSendsNothing)
{
    StartMemo(CardWithMemo("Keep me"));
    ASSERT_TRUE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
    ASSERT_TRUE(WaitUntil([&] { return !mRead.isEmpty(); }));
    ASSERT_TRUE(mHost.Settle());
    mCards[0]->ClearLog();
    mMemo->Cancel();
    EXPECT_EQ(CProjectMemo::kState_Idle, mMemo->GetState());
    EXPECT_FALSE(mMemo->Save(QStringLiteral("changed")));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_TRUE(Commands(0).empty());
    EXPECT_EQ("Keep me", CardMemo());
}

// A read that fails is shown and never offers an empty memo to edit, which
// would replace the card's.
TEST_F(ProjectMemoTest, SilentConsoleIsShownAndNothingIsEdited)
{
    StartMemo(CardWithMemo("Keep me"));
    mConsoles[0]->DropReplies(-1);
    ASSERT_TRUE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
    ASSERT_TRUE(mHost.Settle());
    TickAfter(CProjectMemoTransfer::kReplyDeadlineMs + 100);
    ASSERT_TRUE(WaitUntil([&] { return mFailed > 0; }));
    EXPECT_TRUE(mRead.isEmpty());
    EXPECT_EQ(QStringList{QStringLiteral("Edit Project Memo | Can not read the memo of \"Song\": the mixer did not "
                                         "answer.")},
              Shown());
    EXPECT_EQ(CProjectMemo::kState_Idle, mMemo->GetState());
}

TEST_F(ProjectMemoTest, RefusedWriteIsShown)
{
    StartMemo(CardWithMemo("Old"));
    ASSERT_TRUE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
    ASSERT_TRUE(WaitUntil([&] { return !mRead.isEmpty(); }));
    mCards[0]->FailRequests(0x55, 10, 1);
    ASSERT_TRUE(mMemo->Save(QStringLiteral("New")));
    ASSERT_TRUE(WaitUntil([&] { return mFailed > 0; }));
    EXPECT_EQ(0, mSaved);
    EXPECT_EQ(QStringList{QStringLiteral("Edit Project Memo | Can not save the memo of \"Song\": the mixer reported "
                                         "error 10. The card no longer holds the old memo: save again to keep this "
                                         "text.")},
              Shown());
}

// A save that fails, however it fails, hands the user's text back with the
// edit open again; the message says when the old memo is gone from the card
// already (or may be), since the text in hand is then all there is. Saving
// it again puts it on the card.
TEST_F(ProjectMemoTest, FailedSaveKeepsTheTextForAnotherTry)
{
    struct stCase {
        const char* mName;
        std::function<void()> mFault;
        const char* mReason;
        const char* mOldMemo; // the card's memo after the failure
    };
    const stCase cases[] = {
        {"Refused", [this] { mCards[0]->FailRequests(0x55, 10, 1); },
         "the mixer reported error 10. The card no longer holds the old memo: save again to keep this text.", "<none>"},
        {"AnswersLost", [this] { mConsoles[0]->DropReplies(-1); },
         "the mixer did not answer. The card may no longer hold the old memo: save again to keep this text.", nullptr},
        {"AnswersLostAfterTheDelete",
         [this] {
             // The delete is answered, the file send request is not.
             mConsoles[0]->SetReplyFilter([](tBytes& ioReply) {
                 if (ioReply.size() > 5 && ioReply[5] == 'R')
                     ioReply.clear();
             });
         },
         "the mixer did not answer. The card no longer holds the old memo: save again to keep this text.", "<none>"},
        {"ConsoleBusy",
         [this] {
             // A card scan that waits for its answers.
             mConsoles[0]->DropReplies(-1);
             ASSERT_TRUE(Manager().RequestCFInfo(Token(), 0));
         },
         "the mixer is busy. Please try again when it has finished.", nullptr},
    };
    StartMemo(CardWithMemo("Old"));
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mRead.clear();
        mKept.clear();
        mPrompts->mShown.clear();
        mSaved = 0;
        ASSERT_TRUE(WaitUntil([&] { return Manager().GetStatus(Token()) == kProjMgrStatus_Idle; }));
        ASSERT_TRUE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
        ASSERT_TRUE(WaitUntil([&] { return !mRead.isEmpty(); }));
        ASSERT_TRUE(mHost.Settle());
        c.mFault();
        const QString typed = QStringLiteral("Typed for %1").arg(QLatin1String(c.mName));
        const bool started = mMemo->Save(typed);
        if (started) {
            ASSERT_TRUE(mHost.Settle());
            TickAfter(CProjectMemoTransfer::kReplyDeadlineMs + 100);
        }
        ASSERT_TRUE(WaitUntil([&] { return !mKept.isEmpty(); }));
        EXPECT_EQ(QStringList{typed}, mKept);
        EXPECT_EQ(0, mSaved);
        EXPECT_EQ(CProjectMemo::kState_Editing, mMemo->GetState());
        EXPECT_EQ(QStringList{QStringLiteral("Edit Project Memo | Can not save the memo of \"Song\": ") +
                              QLatin1String(c.mReason)},
                  Shown());
        if (c.mOldMemo != nullptr) {
            EXPECT_EQ(c.mOldMemo, CardMemo());
        }

        // Tried again with the console answering: the text reaches the card.
        mConsoles[0]->DropReplies(0);
        mConsoles[0]->SetReplyFilter(nullptr);
        if (Manager().GetStatus(Token()) != kProjMgrStatus_Idle) {
            ASSERT_TRUE(Manager().RequestCFInfo(Token(), 0));
        }
        ASSERT_TRUE(WaitUntil([&] { return Manager().GetStatus(Token()) == kProjMgrStatus_Idle; }));
        ASSERT_TRUE(mHost.Settle());
        ASSERT_TRUE(mMemo->Save(mKept.front()));
        ASSERT_TRUE(WaitUntil([&] { return mSaved > 0; }));
        EXPECT_EQ(typed.toStdString(), CardMemo());
        EXPECT_EQ(CProjectMemo::kState_Idle, mMemo->GetState());
    }
}

TEST_F(ProjectMemoTest, BusyConsoleOrUnsendableNameStartsNothing)
{
    StartMemo(CardWithMemo("Old"));
    mConsoles[0]->DropReplies(-1);
    ASSERT_TRUE(Manager().RequestCFInfo(Token(), 0));
    EXPECT_FALSE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
    EXPECT_FALSE(mMemo->StartEdit(Token(), QString(80, QLatin1Char('n'))));
    ASSERT_EQ(2, Shown().size());
    EXPECT_TRUE(Shown()[0].endsWith(QStringLiteral("the mixer is busy. Please try again when it has finished.")));
    EXPECT_TRUE(Shown()[1].endsWith(QStringLiteral("the project's name is too long or the mixer is unknown.")));
    EXPECT_EQ(CProjectMemo::kState_Idle, mMemo->GetState());
}

// A project name that is no single folder would put the memo's card path
// somewhere else: refused as the backup refuses it, before anything is sent.
TEST_F(ProjectMemoTest, NamesThatLeaveTheProjectFolderAreRefused)
{
    StartMemo(CardWithMemo("Old"));
    mCards[0]->ClearLog();
    const QStringList names = {QStringLiteral("../Other"), QStringLiteral("Song/../Other"), QStringLiteral("a/b"),
                               QStringLiteral(".."), QStringLiteral(".")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        mPrompts->mShown.clear();
        EXPECT_FALSE(mMemo->StartEdit(Token(), name));
        EXPECT_EQ(QStringList{QStringLiteral("Edit Project Memo | Can not read the memo of \"") + name +
                              QStringLiteral("\": its name can not be used as a file name.")},
                  Shown());
        EXPECT_EQ(CProjectMemo::kState_Idle, mMemo->GetState());
    }
    ASSERT_TRUE(mHost.Settle());
    EXPECT_TRUE(mCards[0]->GetLog().empty());
}

// The file that goes to the card is written whole or not sent: on a full
// disk the user learns which file and why, and the card keeps its memo.
TEST_F(ProjectMemoTest, AMemoFileThatDoesNotFitIsNotSent)
{
    StartMemo(CardWithMemo("Old"));
    ASSERT_TRUE(mMemo->StartEdit(Token(), QStringLiteral("Song")));
    ASSERT_TRUE(WaitUntil([&] { return !mRead.isEmpty(); }));
    const QString localFile = mMemo->GetLocalFile();
    // The read's last acknowledgement may still be on its way to the card.
    ASSERT_TRUE(mHost.Settle());
    mCards[0]->ClearLog();
    {
        CFileSizeLimit full(0);
        ASSERT_TRUE(full.IsSet());
        EXPECT_FALSE(mMemo->Save(QStringLiteral("New")));
    }
    EXPECT_EQ(QStringList{QStringLiteral("Edit Project Memo | Can not save the memo of \"Song\": the temporary file ") +
                          localFile + QStringLiteral(" could not be written: File too large.")},
              Shown());
    // The text typed stays in hand for another try.
    EXPECT_EQ(CProjectMemo::kState_Editing, mMemo->GetState());
    ASSERT_TRUE(mHost.Settle());
    EXPECT_TRUE(mCards[0]->GetLog().empty());
    EXPECT_EQ("Old", CardMemo());
}

// The file sent: header, memo, zeros to the block; 512 characters need no
// padding, an empty memo is the header alone.
TEST(ProjectMemoFileTest, BuildAndParse)
{
    const QString path = QStringLiteral("/KORVID_KX-1600/bank001/Song/memo.txt");
    for (int length : {0, 10, 511, 512, 513}) {
        SCOPED_TRACE(length);
        const QString memo(length, QLatin1Char('m'));
        const QByteArray file = CProjectMemo::BuildMemoFile(path, memo, 1173103629);
        ASSERT_EQ(512 + static_cast<int>(CKOBHeader::DataBlocks(static_cast<unsigned long>(length))) * 512,
                  file.size());
        const CKOBHeader header(reinterpret_cast<const unsigned char*>(file.constData()));
        EXPECT_TRUE(header.IsLegal());
        EXPECT_EQ("KORVID_KX-1600/bank001/Song/memo.txt", header.GetFilePath());
        EXPECT_EQ(static_cast<unsigned>(length), header.GetFileSize());
        EXPECT_EQ(memo, CProjectMemo::ParseMemoFile(file));
    }
    EXPECT_TRUE(
        CProjectMemo::BuildMemoFile(QStringLiteral("/") + QString(101, QLatin1Char('p')), QString(), 0).isEmpty());
    // Characters beyond one byte cannot be kept: they become '?'.
    EXPECT_EQ(QStringLiteral("caf\u00e9 ?"),
              CProjectMemo::ParseMemoFile(CProjectMemo::BuildMemoFile(path, QStringLiteral("caf\u00e9 \u20ac"), 0)));
    // Read: cut at the first zero byte, trailing blanks removed.
    EXPECT_EQ(QStringLiteral("ab"), CProjectMemo::ParseMemoFile(QByteArray(512, 'h') + QByteArray("ab  \0cd", 7)));
    EXPECT_EQ(QString(), CProjectMemo::ParseMemoFile(QByteArray(100, 'h')));
}

} // namespace
