// A writer on the dispatch thread and a reader on the GUI thread share
// parameters under load; every value read must be one that was written.
#include "BlockingEventQueue.h"
#include "EventFactory.h"
#include "EventReceiver.h"
#include "Parameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// 300 events each trigger 200 rounds of writes, giving 300 × 200 = 60,000 counter increments from
// the writer alone.
constexpr int kQueueID = 0x7A0021;
constexpr int kBursts = 300;
constexpr int kWritesPerBurst = 200;

// Each parameter gets its own plain CEventGenerator, since only the values written matter here,
// not the reports.
CHandle<CParameter> MakeParm(int inID, const CParmVal& inMin, const CParmVal& inMax, const CParmVal& inDef,
                             const CIndex& inExtents)
{
    return CHandle<CParameter>(
        new CParameter(CParmInfo(inID, "Shared", inMin, inMax, inDef, inExtents, CParmLabel::sNoLabel),
                       CHandle<CEventGenerator>(new CEventGenerator)));
}

// Runs on the queue's dispatch thread. Each event received performs one burst of writes to three
// parameters and then bumps mBursts, which the reader thread polls.
class CWriter : public CEventReceiver
{
public:
    CWriter(const CText& inA, const CText& inB, CParameter* inText, CParameter* inLevels, CParameter* inCounter)
        : mA(inA)
        , mB(inB)
        , mText(inText)
        , mLevels(inLevels)
        , mCounter(inCounter)
    {
    }
    ~CWriter() override
    {
        if (GetQueue())
            GetQueue()->Unsubscribe(this, kEventSystemCommand);
    }

    void EventReceived(const CHandle<CEvent>&) override
    {
        for (int i = 0; i < kWritesPerBurst; ++i) {
            // Odd rounds write one shared text and even rounds the other, so a reader must see
            // exactly "alpha" or "beta".
            mText->Set(CIndex(0), CParmVal((i & 1) ? mA : mB));
            // i runs 0..199, so i % 102 covers all 102 meters of row 3. Meter 1 is hit only at i =
            // 1 and 103, both odd, so it only ever holds -100.0.
            const uint16_t meter = static_cast<uint16_t>(i % 102);
            mLevels->Set(CIndex(3, meter), CParmVal((i & 1) ? -100.0 : -6.5));
            mCounter->Offset(CIndex(0), CParmVal(1));
        }
        mBursts.fetch_add(1);
    }

    std::atomic<int> mBursts{0};

private:
    CText mA;
    CText mB;
    CParameter* mText;
    CParameter* mLevels;
    CParameter* mCounter;
};

// The test thread reads until all bursts are done or 60 seconds pass. It checks each read against
// the written values and adds counter offsets of its own that race the writer's.
TEST(ParameterThreadTest, DispatchWriterAndGuiReader)
{
    const CText a = CRefWString::Make(L"alpha");
    const CText b = CRefWString::Make(L"beta");
    const auto text = MakeParm(300, CParmVal(a), CParmVal(a), CParmVal(a), CIndex(1));
    const auto levels = MakeParm(301, CParmVal(-100.0), CParmVal(0.0), CParmVal(-100.0), CIndex(10, 102));
    const auto counter = MakeParm(302, CParmVal(0), CParmVal(INT32_MAX), CParmVal(0), CIndex(1));

    CBlockingEventQueue queue(kQueueID);
    CWriter writer(a, b, text.GetPointer(), levels.GetPointer(), counter.GetPointer());
    ASSERT_EQ(queue.Subscribe(&writer, kEventSystemCommand), 0);
    for (int burst = 0; burst < kBursts; ++burst) {
        int32_t command = 1;
        queue.AddEvent(
            CEventFactory::MakeEvent(kEventSystemCommand, 0, CEventData(kEventFieldSystemCommand, 4, &command)));
    }

    int readerOffsets = 0;
    int badReads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (writer.mBursts.load() < kBursts && std::chrono::steady_clock::now() < deadline) {
        const std::wstring shown = text->GetString(CIndex(0))->GetString();
        if (shown != L"alpha" && shown != L"beta")
            ++badReads;
        const double level = levels->Get<tCont>(CIndex(3, static_cast<uint16_t>(readerOffsets % 102)));
        if (level != -100.0 && level != -6.5)
            ++badReads;
        const int pos = levels->GetPos(CIndex(3, 1));
        if (pos != -1000000 && pos != 881818) // -100.0 and -6.5
            ++badReads;
        counter->Offset(CIndex(0), CParmVal(1));
        ++readerOffsets;
    }
    ASSERT_EQ(writer.mBursts.load(), kBursts) << "the writer did not finish";
    EXPECT_EQ(badReads, 0);
    // Offset's read-modify-write is atomic: no increment is lost.
    EXPECT_EQ(counter->Get<tDisc>(CIndex(0)), kBursts * kWritesPerBurst + readerOffsets);
    EXPECT_GT(readerOffsets, 0);
}

} // namespace
