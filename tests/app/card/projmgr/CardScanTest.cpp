// The card scan against simulated cards: the card information and the
// project list come out exactly as the card holds them.
#include "ProjectManagerFixture.h"

#include "MIDIUtils.h"

namespace {

using namespace NKDATest;

const uint8_t kCFInfo = 0x02;
const uint8_t kNumOfProject = 0x03;
const uint8_t kProjectEntry = 0x04;
const uint8_t kCurrentProject = 0x05;

// Builds a card whose size, serial and cluster fields all hold distinct values, so a field read
// into the wrong member shows up. Each project gets a date that is valid for any month, because
// the day stays between 1 and 28. Every third project, starting at index 1, is protected. The last
// project added becomes the current one; an empty card has no current project.
CSimulatedCardModel CardWith(int inProjects, const std::string& inLabel = "KX CARD")
{
    CSimulatedCardModel card;
    card.mLabel = inLabel;
    card.mTotalSize = 0x0FEDCBA9;
    card.mUsedSize = 0x00123456;
    card.mFreeSize = 0x0FC9C753;
    card.mFileSystemByte = 0x0B;
    card.mSerial = 0xCAFE1234;
    card.mClusterSize = 65536;
    card.mModelName = "KX-1600 V1";
    for (int i = 0; i < inProjects; ++i) {
        stCardDate date;
        // Year 2000 + i: the entries must report it as i, since ExpectEntriesAsTheCard subtracts
        // 2000 before comparing.
        date.mYear = 2000 + i % 100;
        date.mMonth = 1 + i % 12;
        date.mDay = 1 + i % 28;
        date.mHour = i % 24;
        date.mMinute = i % 60;
        date.mSecond = (i * 7) % 60;
        // With i % 3 == 1, projects 1, 4, 7, … are protected; CardsWithNoneOneAndManyProjects
        // relies on 1 and 4 being among them.
        card.AddProject("Project " + std::to_string(i), date, i % 3 == 1);
    }
    if (inProjects > 0)
        card.mCurrentProject = card.mProjects.back().mName;
    return card;
}

// The scan's requests as the card logged them: command and value.
std::vector<std::pair<int, int>> Expected(int inProjects)
{
    // A full scan asks for card information three times with values 0, 1 and 2, then asks for the
    // count with no value (logged as -1). It then asks for one entry per index and, only when
    // there is at least one project, for the current project. For 2 projects that is 7 requests.
    std::vector<std::pair<int, int>> requests = {{kCFInfo, 0}, {kCFInfo, 1}, {kCFInfo, 2}, {kNumOfProject, -1}};
    for (int i = 0; i < inProjects; ++i)
        requests.push_back({kProjectEntry, i});
    if (inProjects > 0)
        requests.push_back({kCurrentProject, -1});
    return requests;
}

class CardScanTest : public CProjectManagerFixture
{
protected:
    // Reduces the card's request log to command/value pairs in send order, so it compares directly
    // with Expected.
    std::vector<std::pair<int, int>> Logged(size_t inConsole) const
    {
        std::vector<std::pair<int, int>> requests;
        for (const stCardRequest& request : mCards[inConsole]->GetLog())
            requests.push_back({request.mCommand, request.mValue});
        return requests;
    }

    // Checks every card-information field against the model. The current project name is checked
    // twice: once in the stored record and once through the manager's own getter.
    void ExpectInfoAsTheCard(tToken inToken, const CSimulatedCardModel& inCard)
    {
        const stCFInfo info = Manager().GetCFInfo(inToken);
        EXPECT_EQ(1, info.mPresence);
        EXPECT_EQ(inCard.mTotalSize, info.mTotalBlockSize);
        EXPECT_EQ(inCard.mUsedSize, info.mUsedBlockSize);
        EXPECT_EQ(inCard.mFreeSize, info.mFreeBlockSize);
        EXPECT_EQ(inCard.mFileSystemByte, info.mFileSystemByte);
        EXPECT_EQ(inCard.mSerial, info.mSerialNumber);
        EXPECT_EQ(inCard.mClusterSize, info.mClusterSize);
        EXPECT_EQ(inCard.mProjects.size(), info.mProjectCount);
        EXPECT_EQ(inCard.mLabel, info.mVolumeLabel);
        EXPECT_EQ(inCard.mModelName, info.mModelName);
        EXPECT_EQ(inCard.mCurrentProject, info.mCurrentProjectName);
        EXPECT_EQ(inCard.mCurrentProject, Manager().GetCurrentProjectName(inToken));
    }

    // Compares each entry by index and then the whole name list in card order. The index one past
    // the end must come back with an empty name, so no stale or extra entry is kept.
    void ExpectEntriesAsTheCard(tToken inToken, const CSimulatedCardModel& inCard)
    {
        QStringList names;
        for (size_t i = 0; i < inCard.mProjects.size(); ++i) {
            const stCardProject& project = inCard.mProjects[i];
            names << QString::fromStdString(project.mName);
            const stProjEntryInfo entry = Manager().GetProjectEntryInfo(inToken, static_cast<unsigned>(i));
            SCOPED_TRACE(project.mName);
            EXPECT_EQ(i, entry.mIndex);
            EXPECT_EQ(project.mName, entry.mName);
            EXPECT_EQ(project.mProtected, entry.mProtected);
            EXPECT_EQ(inCard.mSerial, entry.mCardSerialNumber);
            const stCardDate& d = project.mDate;
            // mDate holds six values in the order year offset, month, day, hour, minute, second.
            const std::vector<int> date(entry.mDate, entry.mDate + 6);
            EXPECT_EQ((std::vector<int>{d.mYear - 2000, d.mMonth, d.mDay, d.mHour, d.mMinute, d.mSecond}), date);
        }
        EXPECT_EQ(names, Manager().GetProjectEntryList(inToken));
        EXPECT_TRUE(
            Manager().GetProjectEntryInfo(inToken, static_cast<unsigned>(inCard.mProjects.size())).mName.empty());
    }
};

TEST_F(CardScanTest, CardsWithNoneOneAndManyProjects)
{
    // Zero, one and forty projects cover the empty branch of Expected, a single entry, and a list
    // long enough to include several protected projects.
    const std::vector<CSimulatedCardModel> cards = {CardWith(0, "EMPTY"), CardWith(1, "ONE"),
                                                    CardWith(40, "TWELVE CHARS")};
    Start(cards);
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].mLabel);
        const tToken token = TokenOf(i);
        // Before its scan a console has no card status, so a second scan would reveal a result
        // carried over from an earlier console.
        EXPECT_EQ(kCFStatus_None, Manager().GetCFStatus(token));
        EXPECT_EQ(QStringLiteral("GotAllCFInfo"), Scan(i));
        EXPECT_EQ(kCFStatus_Complete, Manager().GetCFStatus(token));
        EXPECT_TRUE(Manager().HasValidCF(token));
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(token));
        ExpectInfoAsTheCard(token, cards[i]);
        ExpectEntriesAsTheCard(token, cards[i]);
        // No current-project request for an empty card.
        EXPECT_EQ(Expected(static_cast<int>(cards[i].mProjects.size())), Logged(i));
        // Exactly one scan-end report per scan; a duplicate would mean a late reply restarted or
        // re-ended it.
        EXPECT_EQ(1u, CountScanEnds(token));
    }
    // Protected names, in the order asked, once per protected entry.
    EXPECT_EQ((QStringList{QStringLiteral("Project 4"), QStringLiteral("Project 1")}),
              Manager().HasProtectedProjects(TokenOf(2), {QStringLiteral("Project 4"), QStringLiteral("Project 0"),
                                                          QStringLiteral("Project 1"), QStringLiteral("Nothing")}));
}

TEST_F(CardScanTest, ConsolesThatWereNeverAnsweredOrAreNotKnown)
{
    Start({CardWith(2), CardWith(2)});
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan(0));
    // The unscanned console's record must read as empty rather than holding the other console's
    // data.
    const stCFInfo never = Manager().GetCFInfo(TokenOf(1));
    EXPECT_EQ(0, never.mPresence);
    EXPECT_EQ(0u, never.mProjectCount);
    EXPECT_TRUE(never.mModelName.empty());
    EXPECT_TRUE(never.mVolumeLabel.empty());
    EXPECT_TRUE(never.mCurrentProjectName.empty());
    EXPECT_TRUE(Manager().GetProjectEntryList(TokenOf(1)).isEmpty());
    EXPECT_TRUE(Manager().HasProtectedProjects(TokenOf(1), {QStringLiteral("Project 1")}).isEmpty());
    // A second port of a console is no console.
    EXPECT_FALSE(Manager().RequestCFInfo(56, 0));
    EXPECT_FALSE(Manager().RequestNumOfProject(56));
}

TEST_F(CardScanTest, NoCardAndProjectCountsAroundTenThousand)
{
    CSimulatedCardModel missing = CardWith(2);
    missing.mPresent = false;
    CSimulatedCardModel over = CardWith(2);
    over.mReportedCount = 10001;
    CSimulatedCardModel limit = CardWith(3);
    limit.mReportedCount = 10000;
    Start({missing, over, limit});
    // Lets time pass before scanning, so that any deadline able to restart the scans has a chance
    // to fire.
    DriveTime();

    // No card: the scan ends at once; the record keeps status 1 and no
    // deadline brings the scan back.
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), Scan(0));
    EXPECT_EQ(0, Manager().GetCFInfo(TokenOf(0)).mPresence);
    EXPECT_EQ(kCFStatus_None, Manager().GetCFStatus(TokenOf(0)));
    // The manager status stays at the card-information stage because nothing ever moves a
    // card-less record to Idle.
    EXPECT_EQ(kProjMgrStatus_CFInfo, Manager().GetStatus(TokenOf(0)));

    // More than 10000 projects: no card either.
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), Scan(1));
    const stCFInfo overInfo = Manager().GetCFInfo(TokenOf(1));
    EXPECT_EQ(0, overInfo.mPresence);
    EXPECT_EQ(10001u, overInfo.mProjectCount);
    // A count above 10000 leaves the status at the model stage and no entries are requested.
    EXPECT_EQ(kCFStatus_ModelRead, Manager().GetCFStatus(TokenOf(1)));
    EXPECT_TRUE(Manager().GetProjectEntryList(TokenOf(1)).isEmpty());

    // After both ends nothing more goes out; StaysQuiet catches a retry triggered by a deadline.
    EXPECT_TRUE(mHost.StaysQuiet());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{kCFInfo, 0}}), Logged(0)) << "only the presence request";
    EXPECT_EQ(Expected(0), Logged(1));
    EXPECT_EQ(1u, CountScanEnds(TokenOf(0)));
    EXPECT_EQ(1u, CountScanEnds(TokenOf(1)));

    // Exactly 10000 is a count: the entries are read.
    ASSERT_TRUE(Manager().RequestCFInfo(TokenOf(2), 0));
    // The model holds 3 projects but reports 10000. The three real entries arrive, and then the
    // scan keeps asking for index 3.
    ASSERT_TRUE(WaitUntil([&] { return Manager().GetProjectEntryList(TokenOf(2)).size() == 3; }));
    const stCFInfo limitInfo = Manager().GetCFInfo(TokenOf(2));
    EXPECT_EQ(1, limitInfo.mPresence);
    EXPECT_EQ(10000u, limitInfo.mProjectCount);
    EXPECT_EQ(kCFStatus_Complete, Manager().GetCFStatus(TokenOf(2)));
    ASSERT_TRUE(WaitUntil([&] { return Requests(2, kProjectEntry).size() >= 4; }));
    EXPECT_EQ(3, Requests(2, kProjectEntry)[3].mValue) << "the fourth entry is asked for";
    // Because the reported count is never reached, this scan has not ended.
    EXPECT_EQ(0u, CountScanEnds(TokenOf(2)));
}

TEST_F(CardScanTest, NamesFillingTheirFieldHaveNoNul)
{
    CSimulatedCardModel card = CardWith(0);
    // A 255-byte name fills its field exactly; a 300-byte name is longer than the field can carry.
    card.AddProject(std::string(255, 'x'));
    card.AddProject(std::string(300, 'y'));
    card.AddProject("Short");
    card.mCurrentProject = "Short";
    Start({card});
    // The simulated card sends names without a closing zero, so the reader must stop at the
    // field's size.
    mCards[0]->SetEntryNameTerminated(false);
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    EXPECT_EQ(std::string(255, 'x'), Manager().GetProjectEntryInfo(TokenOf(0), 0).mName);
    EXPECT_EQ(std::string(255, 'y'), Manager().GetProjectEntryInfo(TokenOf(0), 1).mName)
        << "byte 256 is not part of it";
    EXPECT_EQ("Short", Manager().GetProjectEntryInfo(TokenOf(0), 2).mName);
    EXPECT_EQ("Short", Manager().GetCurrentProjectName(TokenOf(0)));
}

TEST_F(CardScanTest, OldValuesStayVisibleDuringARefresh)
{
    const CSimulatedCardModel before = CardWith(2, "OLD");
    Start({before});
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    const tToken token = TokenOf(0);

    CSimulatedCardModel after = CardWith(3, "NEW");
    after.mModelName = "KX-1600 V2";
    after.mSerial = 0x0BADF00D;
    mCards[0]->SetModel(after);
    // The first answer and the count each take a while.
    mCards[0]->SetSlowCommand(kCFInfo, 400, 1);
    mCards[0]->SetSlowCommand(kNumOfProject, 400, 1);
    Manager().refreshCFData(token);

    EXPECT_EQ(kProjMgrStatus_CFInfo, Manager().GetStatus(token));
    // The card still counts as valid during the refresh, so readers keep seeing the old data.
    EXPECT_TRUE(Manager().HasValidCF(token));
    ExpectInfoAsTheCard(token, before);
    ExpectEntriesAsTheCard(token, before);

    // The card information is replaced reply by reply; the list empties when
    // the count is asked for.
    ASSERT_TRUE(WaitUntil([&] { return Manager().GetCFInfo(token).mModelName == after.mModelName; }));
    EXPECT_EQ("NEW", Manager().GetCFInfo(token).mVolumeLabel);
    // The current project name is only replaced by its own request at the end, so the old name is
    // still reported here.
    EXPECT_EQ(before.mCurrentProject, Manager().GetCurrentProjectName(token));
    EXPECT_TRUE(Manager().GetProjectEntryList(token).isEmpty());

    // This is the second scan end on this token: the first came from the initial Scan, the second
    // from the refresh.
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), WaitForScanEnd(token, 2));
    ASSERT_TRUE(mHost.Settle());
    ExpectInfoAsTheCard(token, after);
    ExpectEntriesAsTheCard(token, after);
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(token));
}

TEST_F(CardScanTest, OnlyTheEntryAskedForIsTaken)
{
    const CSimulatedCardModel card = CardWith(4);
    Start({card});
    const tToken token = TokenOf(0);
    // The first entry's answer is late: the communicator asks again, and
    // both answers arrive, the second while the next entry is awaited.
    mCards[0]->SetSlowCommand(kProjectEntry, 800, 1);
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    ExpectEntriesAsTheCard(token, card);
    const std::vector<stCardRequest> entries = Requests(0, kProjectEntry);
    ASSERT_GE(entries.size(), 5u);
    // The first two logged entry requests share an index, which proves the retry happened.
    EXPECT_EQ(entries[0].mValue, entries[1].mValue) << "the slow request was sent again";

    // A late answer after the scan adds nothing and ends nothing.
    for (uint32_t index : {0u, 3u, 4u}) {
        // Each late entry reply carries its index in the five bytes filled by PackUint32, followed
        // by fixed fields and the name "Late" ending in a zero. Index 4 lies past the card's four
        // projects.
        tBytes body(5);
        CMIDIUtils::PackUint32(index, body.data());
        body.insert(body.end(), {7, 3, 5, 9, 7, 0, 0, 'L', 'a', 't', 'e', 0});
        ASSERT_EQ(0, mConsoles[0]->Send(Reply('D', body)));
    }
    ASSERT_TRUE(mHost.Settle());
    ExpectEntriesAsTheCard(token, card);
    // The scan is still counted as ended once, and the entries are unchanged from the card's own
    // list.
    EXPECT_EQ(1u, CountScanEnds(token));
    EXPECT_EQ(kCFStatus_Complete, Manager().GetCFStatus(token));

    // A late count likewise: it must not start the entries over.
    tBytes count(5);
    CMIDIUtils::PackUint32(2, count.data());
    // A late count of 2 must neither cut the list down nor start the entry requests over.
    ASSERT_EQ(0, mConsoles[0]->Send(Reply('C', count)));
    ASSERT_TRUE(mHost.Settle());
    ExpectEntriesAsTheCard(token, card);
    EXPECT_EQ(1u, CountScanEnds(token));
    EXPECT_EQ(kCFStatus_Complete, Manager().GetCFStatus(token));
}

TEST_F(CardScanTest, LockCountIsKeptOnceTheCardIsKnown)
{
    Start({CardWith(1), CardWith(1)});
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan(0));
    // Both cards send a lock count, but only the first console has been scanned.
    mCards[0]->SendLockCount(3);
    mCards[1]->SendLockCount(4);
    ASSERT_TRUE(WaitUntil([&] { return Manager().GetCFInfo(TokenOf(0)).mLockCount == 3; }));
    ASSERT_TRUE(mHost.Settle());
    // The other console has no card information yet: ignored, and no record
    // means no reply is looked at.
    EXPECT_EQ(0u, Manager().GetCFInfo(TokenOf(1)).mLockCount);
    EXPECT_EQ(0, Manager().GetCFInfo(TokenOf(1)).mPresence);
}

} // namespace
