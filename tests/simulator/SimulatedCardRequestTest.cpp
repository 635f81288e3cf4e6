// The card service's answers to single requests, byte for byte, and its
// knobs, driven with raw frames.
#include "SimulatedCardFixture.h"

namespace {

using namespace NKDATest;

// Live Show is the loaded project; Rehearsal is built with a fixed date, the flag true and one
// text file, and the tests below expect deletes and renames of it to be refused.
CSimulatedCardModel TwoProjects()
{
    CSimulatedCardModel card;
    card.AddTypicalProject("Live Show");
    card.AddProject("Rehearsal", stCardDate(2008, 11, 30, 23, 59, 58), true).AddTextFile("memo.txt", "x");
    card.mCurrentProject = "Live Show";
    return card;
}

class SimulatedCardRequestTest : public CSimulatedCardFixture
{
protected:
    void SetUp() override { Start(stConsoleConfig(), TwoProjects()); }
};

// mReplies lists the expected replies in order as hex text; an empty list means the card must
// answer nothing at all.
struct stExchange {
    const char* mName;
    const char* mRequest;
    std::vector<const char*> mReplies;
};

// In order: each row sees the card as the rows before it left it. Tokenless
// requests get the last token in their status reply.
const stExchange kExchanges[] = {
    {"card present", "F0 7D 7F 21 00 02 00 21 F7", {"F0 7D 7F 21 00 42 00 01 60 F7"}},
    {"file system",
     "F0 7D 7F 21 00 02 01 20 F7",
     {"F0 7D 7F 21 00 42 01 20 00 00 00 00 00 10 00 00 00 1F 70 00 00 00 06 4B 58 20 43 41 52 44 00 00 00 00 00 "
      "09 0D 0A 67 40 00 00 10 00 00 27 F7"}},
    {"model name",
     "F0 7D 7F 21 00 02 02 23 F7",
     {"F0 7D 7F 21 00 42 02 4B 58 2D 31 36 30 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A "
      "F7"}},
    {"project count", "F0 7D 7F 21 00 03 00 00 20 F7", {"F0 7D 7F 21 00 43 00 00 00 00 10 70 F7"}},
    {"second entry",
     "F0 7D 7F 21 00 04 00 00 00 00 00 00 08 2F F7",
     {"F0 7D 7F 21 00 44 00 00 00 00 08 08 0B 1E 17 3B 3A 01 52 65 68 65 61 72 73 61 6C 00 32 F7"}},
    {"current project", "F0 7D 7F 21 00 05 26 F7", {"F0 7D 7F 21 00 45 4C 69 76 65 20 53 68 6F 77 00 53 F7"}},
    {"take access", "F0 7D 7F 21 00 14 01 36 F7", {"F0 7D 7F 21 00 53 00 00 00 70 F7"}},
    {"file send", "F0 7D 7F 21 00 12 05 41 75 F7", {"F0 7D 7F 21 00 52 05 74 F7"}},
    {"delete memo",
     "F0 7D 7F 21 00 13 05 41 01 00 2F 4B 4F 52 56 49 44 5F 4B 58 2D 31 36 30 30 2F 62 61 6E 6B 30 30 31 2F 4C 69 "
     "76 65 20 53 68 6F 77 2F 6D 65 6D 6F 2E 74 78 74 00 40 F7",
     {"F0 7D 7F 21 00 53 05 00 00 75 F7"}},
    {"delete memo again",
     "F0 7D 7F 21 00 13 05 41 01 00 2F 4B 4F 52 56 49 44 5F 4B 58 2D 31 36 30 30 2F 62 61 6E 6B 30 30 31 2F 4C 69 "
     "76 65 20 53 68 6F 77 2F 6D 65 6D 6F 2E 74 78 74 00 40 F7",
     {"F0 7D 7F 21 00 53 05 00 03 76 F7"}},
    {"missing file",
     "F0 7D 7F 21 00 11 06 41 2F 4B 4F 52 56 49 44 5F 4B 58 2D 31 36 30 30 2F 62 61 6E 6B 30 30 31 2F 4C 69 76 65 "
     "20 53 68 6F 77 2F 6D 65 6D 6F 2E 74 78 74 00 40 F7",
     {"F0 7D 7F 21 00 53 06 00 03 75 F7"}},
    {"delete protected",
     "F0 7D 7F 21 00 16 00 00 52 65 68 65 61 72 73 61 6C 00 62 F7",
     {"F0 7D 7F 21 00 53 06 00 0C 7A F7"}},
    {"rename",
     "F0 7D 7F 21 00 15 00 00 4C 69 76 65 20 53 68 6F 77 00 4D 61 69 6E 20 53 68 6F 77 00 2B F7",
     {"F0 7D 7F 21 00 53 06 00 00 76 F7", "F0 7D 7F 21 00 41 01 00 63 F7"}},
    {"delete the loaded project",
     "F0 7D 7F 21 00 16 00 00 4D 61 69 6E 20 53 68 6F 77 00 1D F7",
     {"F0 7D 7F 21 00 53 06 00 0C 7A F7"}},
    {"release after change", "F0 7D 7F 21 00 14 02 35 F7", {"F0 7D 7F 21 00 53 06 00 00 76 F7"}},
    {"bad checksum", "F0 7D 7F 21 00 16 00 00 58 00 6C F7", {"F0 7D 7F 21 00 53 06 00 09 7F F7"}},
    {"8-bit path",
     "F0 7D 7F 21 00 10 07 41 2F 4B 4F 52 56 49 44 5F 4B 58 2D 31 36 30 30 2F 62 61 6E 6B 30 30 31 2F 43 61 66 E9 "
     "00 AB F7",
     {}},
    {"other model", "F0 7D 7F 21 00 03 01 00 21 F7", {}},
    {"unknown command", "F0 7D 7F 21 00 17 00 34 F7", {}},
};

// All rows run against one card, so order matters: "delete memo again" expects a different status
// only because the row before removed the memo, and the rename changes what later rows find. The
// checks after the loop index the log by row number, which works because each row adds exactly one
// log entry, answered or not.
TEST_F(SimulatedCardRequestTest, AnswersEachRequestByteForByte)
{
    for (const stExchange& exchange : kExchanges) {
        // Round-tripping through Hex and HexOf gives the expected text the same spacing and case
        // as the replies.
        std::vector<std::string> expected;
        for (const char* reply : exchange.mReplies)
            expected.push_back(HexOf(Hex(reply)));
        // Exchange waits until the console is idle, so each row collects only its own replies.
        EXPECT_EQ(expected, Exchange(Hex(exchange.mRequest))) << exchange.mName;
    }

    // After the rename row, "Live Show" exists only as "Main Show", and the card still counts it
    // as loaded.
    const CSimulatedCardModel card = mCard->GetModel();
    ASSERT_EQ(2u, card.mProjects.size());
    EXPECT_EQ("Main Show", card.mProjects[0].mName);
    EXPECT_EQ("Rehearsal", card.mProjects[1].mName);
    EXPECT_EQ("Main Show", card.mCurrentProject) << "the loaded project follows its rename";
    // Exclusive access was taken by the "take access" row and given back by "release after
    // change".
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());

    const std::vector<stCardRequest> log = mCard->GetLog();
    ASSERT_EQ(sizeof(kExchanges) / sizeof(kExchanges[0]), log.size());
    // Row 4 asks for the second entry, which the log records as index 1.
    EXPECT_EQ(1, log[4].mValue) << "entry index";
    EXPECT_EQ("/KORVID_KX-1600/bank001/Live Show/memo.txt", log[8].mText);
    EXPECT_EQ(5, log[8].mToken);
    EXPECT_EQ("Live Show", log[12].mText);
    EXPECT_EQ("Main Show", log[12].mText2);
    // Rows 15 to 18 are the bad checksum, the 8-bit path, the other model and the unknown command.
    for (size_t row : {15, 16, 17, 18})
        EXPECT_TRUE(log[row].mMalformed) << kExchanges[row].mName;
    EXPECT_FALSE(log[11].mMalformed) << "refused, not malformed";
    // The unanswered last row is still logged with its command byte.
    EXPECT_EQ(0x17, log.back().mCommand);
}

// Start runs again here, so the console built in SetUp is replaced. Model code 7 gives the KX-2400
// folder, and device byte 0x01 takes the place of 7F at index 2 of every reply.
TEST_F(SimulatedCardRequestTest, AKX2400UsesItsModelTypeAndFolder)
{
    stConsoleConfig config;
    config.mModelCode = 7;
    config.mDeviceByte = 0x01;
    Start(config, TwoProjects());
    EXPECT_EQ("/KORVID_KX-2400/bank001/Live Show/memo.txt", mCard->CardPath("Live Show", "memo.txt"));
    // The device byte of the console, the model type 1 in the request.
    EXPECT_EQ(std::vector<std::string>{"F0 7D 01 21 00 43 00 00 00 00 10 0E F7"},
              Exchange(StorageFrame(0x03, tBytes{0x01, 0x00})));
    // A count request with model type 0 gets no reply from this console.
    EXPECT_TRUE(Exchange(StorageFrame(0x03, tBytes{0x00, 0x00})).empty());

    const tBytes folder = Text("/KORVID_KX-2400/bank001/Live Show");
    // A listing of the console's own folder ends with the closing frame, command 0x51 at index 5.
    const std::vector<tBytes> listing = mHost->Exchange(StorageFrame(0x10, Concat(tBytes{1, 0x41}, folder)));
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(0x51, listing.back()[5]);
    // A path under the other model's folder gets status 3 with token 2.
    const tBytes other = Text("/KORVID_KX-1600/bank001/Live Show");
    EXPECT_EQ(std::vector<std::string>{"F0 7D 01 21 00 53 02 00 03 0F F7"},
              Exchange(StorageFrame(0x10, Concat(tBytes{2, 0x41}, other))));
}

TEST_F(SimulatedCardRequestTest, TellsOfAMissingCardAndOfCountsOverTheLimit)
{
    // EditModel changes the model that the service answers from.
    mCard->EditModel([](CSimulatedCardModel& card) { card.mPresent = false; });
    EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 42 00 00 61 F7"}, Exchange(StorageFrame(0x02, tBytes{0})));
    // 10001 projects.
    EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 43 00 00 04 71 08 1D F7"},
              Exchange(StorageFrame(0x03, tBytes{0, 0})));
    // An entry request while no card is present gets no reply at all, only a log entry with the
    // problem text.
    EXPECT_TRUE(Exchange(StorageFrame(0x04, tBytes{0, 0, 0, 0, 0, 0, 0})).empty());
    EXPECT_EQ("no project at this index", mCard->GetLog().back().mProblem);

    // mReportedCount changes the count in the reply, while the card still holds its two projects.
    mCard->EditModel([](CSimulatedCardModel& card) {
        card.mPresent = true;
        card.mReportedCount = 10000;
    });
    EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 43 00 00 04 71 00 15 F7"},
              Exchange(StorageFrame(0x03, tBytes{0, 0})));
}

// The name is 255 characters. With the terminator off, the reply is 18 bytes of frame and fields,
// then the name, checksum and F7: 18 + 255 + 2 = 275, which is 255 + 20.
TEST_F(SimulatedCardRequestTest, EntryNamesCanComeWithoutTheirNul)
{
    const std::string name(255, 'N');
    mCard->EditModel([&name](CSimulatedCardModel& card) { card.mProjects[0].mName = name; });
    mCard->SetEntryNameTerminated(false);
    const std::vector<tBytes> replies = mHost->Exchange(StorageFrame(0x04, tBytes{0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(1u, replies.size());
    ASSERT_EQ(255u + 20u, replies[0].size());
    EXPECT_EQ(name, std::string(replies[0].begin() + 18, replies[0].end() - 2));
}

// FailRequests without a third argument refuses only the next request of that command. Here that
// is code 2 at index 8, followed by a notification because the denied notice is on; the second
// take then succeeds.
TEST_F(SimulatedCardRequestTest, RefusesOnRequest)
{
    const tBytes take = StorageFrame(0x14, tBytes{1});
    mCard->FailRequests(0x14, 2);
    mCard->SetDeniedNotice(true);
    EXPECT_EQ((std::vector<std::string>{"F0 7D 7F 21 00 53 00 00 02 72 F7", "F0 7D 7F 21 00 41 04 00 66 F7"}),
              Exchange(take));
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 53 00 00 00 70 F7"}, Exchange(take)) << "only once";
    EXPECT_TRUE(mCard->HoldsExclusiveAccess());

    // A failed delete or rename changes nothing and sends no notification.
    mCard->FailRequests(0x16, 12, -1);
    mCard->FailRequests(0x15, 7, -1);
    const tBytes remove = StorageFrame(0x16, Concat(tBytes{0, 0}, Text("Live Show")));
    const tBytes rename = StorageFrame(0x15, Concat(Concat(tBytes{0, 0}, Text("Live Show")), Text("Other")));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 53 00 00 0C 7C F7"}, Exchange(remove));
        EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 53 00 00 07 77 F7"}, Exchange(rename));
    }
    // Neither refusal touched the model: the project still has its old name.
    EXPECT_NE(nullptr, mCard->GetModel().FindProject("Live Show"));
    EXPECT_EQ("failed on purpose", mCard->GetLog().back().mProblem);
}

TEST_F(SimulatedCardRequestTest, RenameChecksTheNames)
{
    // The lambda returns the status code at index 8 of the first reply, or -1 when nothing came
    // back.
    const auto rename = [this](const std::string& inFrom, const std::string& inTo) {
        const std::vector<tBytes> replies =
            mHost->Exchange(StorageFrame(0x15, Concat(Concat(tBytes{0, 0}, Text(inFrom)), Text(inTo))));
        return replies.empty() ? -1 : replies[0][8];
    };
    EXPECT_EQ(3, rename("Nowhere", "X"));
    EXPECT_EQ(12, rename("Live Show", "Rehearsal")) << "name taken";
    EXPECT_EQ(12, rename("Rehearsal", "X")) << "protected";
    EXPECT_EQ(9, rename("Live Show", "a/b"));
    EXPECT_EQ(9, rename("Live Show", ".."));
    // A rename to the project's own name is accepted with code 0.
    EXPECT_EQ(0, rename("Live Show", "Live Show"));
}

TEST_F(SimulatedCardRequestTest, SendsNotificationsAndTheLockCountOnDemand)
{
    // Each call sends its message unasked; Settle collects them in call order, with the lock count
    // last.
    mCard->NotifyCardChanged();
    mCard->NotifyListChanged();
    mCard->NotifyLocked();
    mCard->NotifyCancelled();
    mCard->Notify(3, 0);
    mCard->SendLockCount(2);
    EXPECT_EQ((std::vector<std::string>{"F0 7D 7F 21 00 41 00 00 62 F7", "F0 7D 7F 21 00 41 01 00 63 F7",
                                        "F0 7D 7F 21 00 41 04 00 66 F7", "F0 7D 7F 21 00 41 04 01 67 F7",
                                        "F0 7D 7F 21 00 41 03 00 61 F7", "F0 7D 7F 21 00 4F 02 6E F7"}),
              HexOf(mHost->Settle()));
    // SendLockCount also stores the count in the model.
    EXPECT_EQ(2, mCard->GetModel().mLockCount);
}

TEST_F(SimulatedCardRequestTest, ASlowRequestKeepsTheOrder)
{
    // Command 0x05 is made slow. The quick 0x02 request sent after it must still be answered
    // second, so replies follow request order.
    mCard->SetSlowCommand(0x05, 300, 1);
    mHost->Send(StorageFrame(0x05, tBytes()));
    mHost->Send(StorageFrame(0x02, tBytes{0}));
    mHost->Send(StorageFrame(0x05, tBytes()));
    const std::vector<tBytes> replies = mHost->Settle();
    ASSERT_EQ(3u, replies.size());
    EXPECT_EQ(0x45, replies[0][5]);
    EXPECT_EQ(0x42, replies[1][5]);
    EXPECT_EQ(0x45, replies[2][5]);
    // GetCommands lists the commands in the order they arrived.
    EXPECT_EQ((std::vector<uint8_t>{0x05, 0x02, 0x05}), mCard->GetCommands());
}

TEST_F(SimulatedCardRequestTest, TheConsoleFaultKnobsApplyToCardReplies)
{
    // The console's own knobs sit between the card and the host.
    mConsole->CorruptChecksums(1);
    // With 1, the next reply is both corrupted and sent twice: the checksum reads 61 where the
    // "card present" row has 60.
    mConsole->DuplicateReplies(1);
    EXPECT_EQ((std::vector<std::string>{"F0 7D 7F 21 00 42 00 01 61 F7", "F0 7D 7F 21 00 42 00 01 61 F7"}),
              Exchange(StorageFrame(0x02, tBytes{0})));
    // DropReplies(1) swallows the next reply entirely.
    mConsole->DropReplies(1);
    EXPECT_TRUE(Exchange(StorageFrame(0x02, tBytes{0})).empty());
    mCard->ClearLog();
    EXPECT_TRUE(mCard->GetLog().empty());
}

} // namespace
