// Deleting and renaming projects on a simulated console's card.

#include "CardOpsFixture.h"

#include <QDir>

#include <atomic>
#include <functional>

namespace NKDATest {
namespace {

const uint8_t kAccess = 0x14;
const uint8_t kRename = 0x15;
const uint8_t kDelete = 0x16;
const uint8_t kAckNak = 0x53;

CSimulatedCardModel FourProjects()
{
    CSimulatedCardModel card;
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"})
        card.AddTypicalProject(name);
    card.mCurrentProject = "Delta";
    return card;
}

class DeleteRenameTest : public CCardOpsFixture
{
protected:
    // Starts a list deletion and waits until the card has been read again.
    bool DeleteList(const QStringList& inNames)
    {
        const size_t scans = ScanEnds();
        if (!Manager().DeleteProjects(mToken, inNames))
            return false;
        // Posted changes reach the window only from here on: none is missed.
        mProgress.Watch(DeleteWindow());
        return WaitIdleAfterScan(scans);
    }

    static CProgressWidget* DeleteWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = dynamic_cast<CProgressWidget*>(widget))
                return progress;
        }
        return nullptr;
    }

    // Lets the first inPass status replies through and loses the others.
    void LoseStatusRepliesAfter(int inPass)
    {
        auto passed = std::make_shared<std::atomic<int>>(0);
        mConsole->SetReplyFilter([passed, inPass](tBytes& ioReply) {
            if (ioReply.size() > 5 && ioReply[5] == 0x53 && (*passed)++ >= inPass)
                ioReply.clear();
        });
    }

    // Starts a list of "Alpha" and "Bravo" whose first delete is sent and
    // never answered.
    bool ListAwaitingItsFirstDelete()
    {
        LoseStatusRepliesAfter(1);
        if (!Manager().DeleteProjects(mToken, {"Alpha", "Bravo"}))
            return false;
        mProgress.Watch(DeleteWindow());
        return WaitUntil([&] { return Requests(kDelete).size() == 1; }, 10000);
    }

    std::vector<std::string> Deleted() const
    {
        std::vector<std::string> names;
        for (const stCardRequest& request : Requests(kDelete))
            names.push_back(request.mText);
        return names;
    }
};

TEST_F(DeleteRenameTest, DeletesAListOneAfterAnotherAndCompletesAfterTheLastReply)
{
    struct stCase {
        QStringList mNames;
        std::vector<float> mPercents;
        std::vector<std::string> mTexts;
        std::vector<std::string> mLeft;
    };
    const std::vector<stCase> cases = {
        {{"Bravo"},
         {0.0f, 100.0f},
         {"Requesting Delete", "Deleting Bravo", "Delete project completed"},
         {"Alpha", "Charlie", "Delta"}},
        {{"Alpha", "Bravo", "Charlie"},
         {0.0f, 100.0f / 3.0f, 200.0f / 3.0f, 100.0f},
         {"Requesting Delete", "Deleting Alpha", "Deleting Bravo", "Deleting Charlie", "Delete project completed"},
         {"Delta"}},
    };
    Start(FourProjects());
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mNames.join(QStringLiteral(",")).toStdString());
        mCard->SetModel(FourProjects());
        ASSERT_TRUE(Scan());
        mCard->ClearLog();
        mProgress.mSteps.clear();
        mPrompts->mShown.clear();
        mMainWindow.mEvents.clear();

        ASSERT_TRUE(DeleteList(c.mNames));

        ASSERT_EQ(1u, mPrompts->mShown.size());
        EXPECT_EQ(QStringLiteral("list"), mPrompts->mShown[0].mKind);
        EXPECT_EQ(QStringLiteral("Delete?"), mPrompts->mShown[0].mTitle);
        EXPECT_EQ(QStringLiteral("Are you sure you want to delete these projects?"), mPrompts->mShown[0].mText);
        EXPECT_EQ(c.mNames, mPrompts->mShown[0].mLines);
        EXPECT_FALSE(mPrompts->mShown[0].mOKIsDefault);

        // Access first, one delete per reply, the release after the last.
        std::vector<int> expected = {kAccess};
        for (int i = 0; i < c.mNames.size(); ++i)
            expected.push_back(kDelete);
        expected.push_back(kAccess);
        std::vector<int> seen;
        for (const stCardRequest& request : mCard->GetLog()) {
            if (request.mCommand == kAccess || request.mCommand == kDelete)
                seen.push_back(request.mCommand);
        }
        EXPECT_EQ(expected, seen);
        EXPECT_EQ(1, Requests(kAccess).front().mValue);
        EXPECT_EQ(2, Requests(kAccess).back().mValue);
        EXPECT_FALSE(mCard->HoldsExclusiveAccess());

        EXPECT_EQ(c.mTexts, mProgress.Texts());
        const std::vector<float> percents = mProgress.Percents();
        ASSERT_EQ(c.mPercents.size(), percents.size());
        for (size_t i = 0; i < percents.size(); ++i)
            EXPECT_NEAR(c.mPercents[i], percents[i], 0.01f);

        EXPECT_EQ(c.mLeft, CardNames());
        EXPECT_EQ(c.mLeft.size(), static_cast<size_t>(ListedNames().size()));
        EXPECT_EQ(1u, mMainWindow.Count(CProjectEvent::kProjectEvent_StopMTCInput, 0));
        EXPECT_EQ(1u, mMainWindow.Count(CProjectEvent::kProjectEvent_StopMTCInput, 1));
    }
}

TEST_F(DeleteRenameTest, RefusedDialogSendsNothing)
{
    Start(FourProjects());
    mPrompts->mAnswer = false;
    EXPECT_FALSE(Manager().DeleteProjects(mToken, {"Alpha", "Bravo"}));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_TRUE(mCard->GetLog().empty());
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(mToken));
    EXPECT_EQ(4u, CardNames().size());
}

TEST_F(DeleteRenameTest, RefusedDeletesAreReportedByNameWhileTheOthersGo)
{
    CSimulatedCardModel card = FourProjects();
    card.FindProject("Bravo")->mProtected = true;
    Start(card);

    ASSERT_TRUE(DeleteList({"Alpha", "Bravo", "Delta", "Charlie"}));

    EXPECT_EQ((std::vector<std::string>{"Alpha", "Bravo", "Delta", "Charlie"}), Deleted());
    EXPECT_EQ("Not every project could be deleted.", mProgress.LastText());
    ASSERT_TRUE(WaitUntil([&] { return !mPrompts->Informed().isEmpty(); }, 5000));
    EXPECT_EQ((QStringList{"Could not delete:\nBravo (protected or in use)\nDelta (protected or in use)"}),
              mPrompts->Informed());
    EXPECT_EQ((std::vector<std::string>{"Bravo", "Delta"}), CardNames());
    EXPECT_EQ((QStringList{"Bravo", "Delta"}), ListedNames());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());

    // A picture of the window that names them, for a person to look at.
    const QString grabDir = qEnvironmentVariable("KDA_GRAB_DIR");
    if (!grabDir.isEmpty()) {
        ASSERT_TRUE(WaitUntil([] { return DeleteWindow()->isVisible(); }, 5000));
        QApplication::processEvents();
        EXPECT_TRUE(DeleteWindow()->grab().save(QDir(grabDir).filePath(QStringLiteral("DeleteRefused.png"))));
    }
}

// A console that answers every delete and rename with a NAK: each answer
// ends its step (a refusal), so the list and the rename end, once each,
// with the card as it was.
TEST_F(DeleteRenameTest, NakForEveryRequestEndsTheListAndTheRename)
{
    Start(FourProjects());
    mCard->FailRequests(kDelete, 1, -1);
    mCard->FailRequests(kRename, 1, -1);

    ASSERT_TRUE(DeleteList({"Alpha", "Bravo"}));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Bravo"}), Deleted());
    EXPECT_EQ("Not every project could be deleted.", mProgress.LastText());

    mPrompts->mShown.clear();
    const size_t scans = ScanEnds();
    Manager().RenameProject(mToken, "Alpha", "Echo");
    ASSERT_TRUE(WaitIdleAfterScan(scans));
    ASSERT_TRUE(WaitUntil([&] { return !mPrompts->Informed().isEmpty(); }, 5000));
    EXPECT_EQ(1u, Requests(kRename).size());
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}), CardNames());
    EXPECT_EQ((QStringList{"Alpha", "Bravo", "Charlie", "Delta"}), ListedNames());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
}

TEST_F(DeleteRenameTest, CancelEndsTheListTellsTheConsoleAndReadsTheCardAgain)
{
    Start(FourProjects());
    // The access and the first delete are answered; the second never is.
    LoseStatusRepliesAfter(2);
    const size_t scans = ScanEnds();
    ASSERT_TRUE(Manager().DeleteProjects(mToken, {"Alpha", "Bravo", "Charlie"}));
    mProgress.Watch(DeleteWindow());
    ASSERT_TRUE(WaitUntil([&] { return Requests(kDelete).size() == 2; }, 10000));

    DeleteWindow()->cancelPressed();
    ASSERT_TRUE(WaitIdleAfterScan(scans));

    EXPECT_EQ("Canceled Project Backup", mProgress.LastText());
    const std::vector<stCardRequest> naks = Requests(kAckNak);
    ASSERT_EQ(1u, naks.size());
    EXPECT_EQ(11, naks[0].mValue);
    EXPECT_EQ("Abort", naks[0].mText);
    EXPECT_EQ(2, Requests(kAccess).back().mValue);
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    // Bravo went although its answer was lost: the list read again shows it.
    EXPECT_EQ((std::vector<std::string>{"Charlie", "Delta"}), CardNames());
    EXPECT_EQ((QStringList{"Charlie", "Delta"}), ListedNames());
}

TEST_F(DeleteRenameTest, QuittingEndsTheListAsItsCancelDoes)
{
    Start(FourProjects());
    ASSERT_TRUE(ListAwaitingItsFirstDelete());
    ASSERT_TRUE(mHost.Settle());

    Manager().CancelAllTransfers();
    EXPECT_NE(kProjMgrStatus_Delete, Manager().GetStatus(mToken));
    ASSERT_TRUE(mHost.Settle());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ("Canceled Project Backup", mProgress.LastText());
    EXPECT_EQ(11, Requests(kAckNak).back().mValue);
    EXPECT_EQ(2, Requests(kAccess).back().mValue);
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
}

TEST_F(DeleteRenameTest, SilentConsoleEndsTheListAtItsDeadline)
{
    Start(FourProjects());
    ASSERT_TRUE(ListAwaitingItsFirstDelete());
    mConsole->SetReplyFilter(nullptr);
    const size_t scans = ScanEnds();

    ASSERT_TRUE(PassDeadline());
    ASSERT_TRUE(WaitIdleAfterScan(scans));

    EXPECT_EQ("Aborted delete: timed out.", mProgress.LastText());
    std::vector<int> codes;
    for (const stCardRequest& request : Requests(kAckNak))
        codes.push_back(request.mValue);
    EXPECT_EQ((std::vector<int>{8, 11}), codes);
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    EXPECT_EQ((QStringList{"Bravo", "Charlie", "Delta"}), ListedNames());
}

TEST_F(DeleteRenameTest, SingleDeleteLeavesTheManagerIdleAndReadsTheCardOnItsReply)
{
    CSimulatedCardModel card = FourProjects();
    card.FindProject("Charlie")->mProtected = true;
    Start(card);
    for (const char* name : {"Alpha", "Charlie"}) {
        SCOPED_TRACE(name);
        mCard->ClearLog();
        const size_t scans = ScanEnds();
        Manager().DeleteProject(mToken, QString::fromLatin1(name));
        // Idle at once (or already reading the card on the reply).
        EXPECT_NE(kProjMgrStatus_Delete, Manager().GetStatus(mToken));
        ASSERT_TRUE(WaitIdleAfterScan(scans));
        EXPECT_EQ(std::vector<std::string>{name}, Deleted());
        EXPECT_TRUE(Requests(kAccess).empty());
        EXPECT_EQ(ScanEnds(), scans + 1);
    }
    EXPECT_EQ((std::vector<std::string>{"Bravo", "Charlie", "Delta"}), CardNames());
    EXPECT_EQ((QStringList{"Bravo", "Charlie", "Delta"}), ListedNames());
}

TEST_F(DeleteRenameTest, RenameAcceptedOrRefusedEndsIdleWithTheCardReadAgain)
{
    struct stCase {
        const char* mFrom;
        const char* mTo;
        const char* mTold; // part of the message, or nothing
        std::vector<std::string> mAfter;
    };
    const std::vector<stCase> cases = {
        {"Alpha", "Echo", nullptr, {"Echo", "Bravo", "Charlie", "Delta"}},
        {"Echo", "Bravo", "a project of that name exists", {"Echo", "Bravo", "Charlie", "Delta"}},
        {"Charlie", "Foxtrot", "The project is protected", {"Echo", "Bravo", "Charlie", "Delta"}},
        {"Gone", "Golf", "no longer on the card", {"Echo", "Bravo", "Charlie", "Delta"}},
        // Names are shown as they are, never as markup.
        {"Bravo", "<b>x</b>/y", "\"<b>x</b>/y\"", {"Echo", "Bravo", "Charlie", "Delta"}},
    };
    CSimulatedCardModel card = FourProjects();
    card.FindProject("Charlie")->mProtected = true;
    Start(card);
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mTo);
        mPrompts->mShown.clear();
        const size_t scans = ScanEnds();
        Manager().RenameProject(mToken, c.mFrom, c.mTo);
        ASSERT_TRUE(WaitIdleAfterScan(scans));
        ASSERT_TRUE(WaitUntil([&] { return c.mTold == nullptr || !mPrompts->Informed().isEmpty(); }, 5000));
        if (c.mTold == nullptr) {
            EXPECT_TRUE(mPrompts->Informed().isEmpty());
        } else {
            ASSERT_EQ(1, mPrompts->Informed().size());
            EXPECT_TRUE(mPrompts->Informed()[0].contains(QString::fromLatin1(c.mTold)))
                << mPrompts->Informed()[0].toStdString();
        }
        EXPECT_EQ(c.mAfter, CardNames());
        QStringList expected;
        for (const std::string& name : c.mAfter)
            expected << QString::fromStdString(name);
        EXPECT_EQ(expected, ListedNames());
    }
    EXPECT_EQ(5u, Requests(kRename).size());
}

// A rename whose answer is lost ends at its deadline with the card read
// again; what the card shows decides what the user is told.
TEST_F(DeleteRenameTest, UnansweredRenameIsJudgedByTheCardAtItsDeadline)
{
    struct stCase {
        const char* mFrom;
        const char* mTo;
        bool mConsoleRenames;
        QStringList mListed;
    };
    const stCase cases[] = {
        {"Alpha", "Echo", true, {"Echo", "Bravo", "Charlie", "Delta"}},
        {"Bravo", "Foxtrot", false, {"Echo", "Bravo", "Charlie", "Delta"}},
    };
    Start(FourProjects());
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mTo);
        mPrompts->mShown.clear();
        mCard->ClearLog();
        if (!c.mConsoleRenames)
            mCard->FailRequests(kRename, 12);
        mConsole->DropReplies(1);
        const size_t scans = ScanEnds();
        Manager().RenameProject(mToken, c.mFrom, c.mTo);
        ASSERT_TRUE(WaitUntil([&] { return Requests(kRename).size() == 1; }, 10000));
        ASSERT_TRUE(mHost.Settle());
        EXPECT_EQ(kProjMgrStatus_Rename, Manager().GetStatus(mToken));
        ASSERT_TRUE(PassDeadline());
        ASSERT_TRUE(WaitIdleAfterScan(scans));
        EXPECT_EQ(c.mListed, ListedNames());
        if (c.mConsoleRenames) {
            EXPECT_TRUE(mPrompts->Informed().isEmpty()) << mPrompts->Informed().join('\n').toStdString();
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !mPrompts->Informed().isEmpty(); }, 5000));
            ASSERT_EQ(1, mPrompts->Informed().size());
            EXPECT_TRUE(mPrompts->Informed()[0].contains(QStringLiteral("did not answer")));
        }
    }
}

// A single delete whose answer is lost: at the list's deadline, and not
// before, the card is read again and the project leaves the list.
TEST_F(DeleteRenameTest, SingleDeleteWithoutAnAnswerIsReadAgainAtItsDeadline)
{
    Start(FourProjects());
    // The status and the notice that follows it.
    mConsole->DropReplies(2);
    const size_t scans = ScanEnds();
    Manager().DeleteProject(mToken, QStringLiteral("Alpha"));
    ASSERT_TRUE(WaitUntil([&] { return Requests(kDelete).size() == 1; }, 10000));
    ASSERT_TRUE(mHost.Settle());
    const uint64_t start = CPortingTime::MonotonicMicroseconds();

    ASSERT_TRUE(mHost.PostTick(start + uint64_t(CProjectDelete::kDeleteDeadlineMs) * 1000u / 2u));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(scans, ScanEnds()) << "not before the deadline";
    EXPECT_TRUE(ListedNames().contains(QStringLiteral("Alpha")));

    ASSERT_TRUE(mHost.PostTick(start + (uint64_t(CProjectDelete::kDeleteDeadlineMs) + 1000u) * 1000u));
    ASSERT_TRUE(WaitIdleAfterScan(scans));
    EXPECT_EQ((QStringList{"Bravo", "Charlie", "Delta"}), ListedNames());
    EXPECT_EQ(scans + 1, ScanEnds());
}

// A status reply that comes while the user is asked (here a stray one) is
// not taken for the list's: the list starts after the answer and runs whole.
TEST_F(DeleteRenameTest, ReplyWhileTheUserIsAskedLeavesTheListWhole)
{
    Start(FourProjects());
    mPrompts->mWhileAsking = [this] {
        tBytes status{0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x53, 0x00, 0x00, 0x00, 0x00, 0xF7};
        CSimulatedConsole::SetChecksum(status);
        mConsole->Send(status);
        ASSERT_TRUE(mHost.Settle());
    };
    ASSERT_TRUE(DeleteList({"Alpha", "Bravo"}));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Bravo"}), Deleted());
    EXPECT_EQ("Delete project completed", mProgress.LastText());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    EXPECT_EQ((QStringList{"Charlie", "Delta"}), ListedNames());
}

// A list that cannot start is told, and nothing goes to the console: a
// single delete still unanswered (its answer would be taken for the list's),
// or the console taken by other work while the user read the question.
TEST_F(DeleteRenameTest, ListThatCannotStartIsTold)
{
    const QString busy = QStringLiteral("The mixer is busy. Please delete the projects when it has finished.");
    Start(FourProjects());
    mConsole->DropReplies(2);
    Manager().DeleteProject(mToken, QStringLiteral("Charlie"));
    ASSERT_TRUE(mHost.Settle());
    for (const bool renameMeanwhile : {false, true}) {
        SCOPED_TRACE(renameMeanwhile ? "rename started meanwhile" : "single delete unanswered");
        if (renameMeanwhile) {
            // The single delete's deadline has passed; the rename waits.
            const size_t scans = ScanEnds();
            ASSERT_TRUE(PassDeadline());
            ASSERT_TRUE(WaitIdleAfterScan(scans));
            mConsole->DropReplies(-1);
            mPrompts->mWhileAsking = [this] { Manager().RenameProject(mToken, "Delta", "Echo"); };
        }
        mPrompts->mShown.clear();
        mCard->ClearLog();
        EXPECT_FALSE(Manager().DeleteProjects(mToken, {"Alpha", "Bravo"}));
        ASSERT_TRUE(mHost.Settle());
        ASSERT_TRUE(WaitUntil([&] { return mPrompts->Informed().contains(busy); }, 5000))
            << mPrompts->Informed().join('\n').toStdString();
        EXPECT_TRUE(Requests(kAccess).empty());
        EXPECT_TRUE(Requests(kDelete).empty());
        EXPECT_NE(kProjMgrStatus_Delete, Manager().GetStatus(mToken));
    }
}

// A list whose status is taken from it (here the console reports itself
// locked) ends at once as an error, tells the console and lets go of it, so
// that the next list runs.
TEST_F(DeleteRenameTest, ListLeftByItsStatusEndsAndTheNextOneRuns)
{
    Start(FourProjects());
    ASSERT_TRUE(ListAwaitingItsFirstDelete());
    ASSERT_TRUE(mHost.Settle());
    mConsole->SetReplyFilter(nullptr);

    mCard->NotifyLocked();
    ASSERT_TRUE(mHost.Settle());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ("Aborted delete: interrupted.", mProgress.LastText());
    ASSERT_FALSE(Requests(kAckNak).empty());
    EXPECT_EQ(11, Requests(kAckNak).back().mValue);
    EXPECT_EQ(2, Requests(kAccess).back().mValue);
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());

    ASSERT_TRUE(Scan());
    ASSERT_TRUE(DeleteList({"Charlie"}));
    EXPECT_EQ((QStringList{"Bravo", "Delta"}), ListedNames());
}

} // namespace
} // namespace NKDATest
