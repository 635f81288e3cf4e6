/*
 * Checks CConstrainedProgress, which forwards calls to a parent CProgress. SetPercent is mapped
 * from 0..100 into the sub-range [base, end] of the parent's scale, and every other call reaches
 * the parent only when the constructor's flag words let it. A recording parent logs each call it
 * receives as one string, so each test compares that log with the exact sequence it expects. A
 * sub-range below 0, above 100 or running backwards must stop the program with an assertion when
 * it is constructed.
 */
#include "Progress.h"
#include "ConstrainedProgress.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Records every call as one line; the base ResetAll is left in place.
class CRecordingProgress : public CProgress
{
public:
    // std::to_string of a bool gives "0" or "1", hence log entries such as "active 1".
    void SetActive(bool inShow) override { Log("active " + std::to_string(inShow)); }
    void SetTitle(const char* inTitle) override { Log("title '" + std::string(inTitle) + "'"); }
    void SetPercent(float inPercent) override
    {
        // The values are kept apart from the log, so they can be compared as floats; the log only
        // records that a call came.
        mPercents.push_back(inPercent);
        Log("percent");
    }
    void SetText(const char* inText) override { Log("text '" + std::string(inText) + "'"); }
    void SetButtonText(const char* inText) override { Log("button '" + std::string(inText) + "'"); }
    void SetCanBeAborted(bool inCan) override { Log("abortable " + std::to_string(inCan)); }
    bool AbortRequested() override
    {
        Log("abort?");
        return mAbort;
    }

    std::vector<std::string> mCalls;
    std::vector<float> mPercents;
    // What AbortRequested answers; tests set it to true to see whether that answer reaches the
    // sub-progress.
    bool mAbort = false;

private:
    void Log(const std::string& inCall) { mCalls.push_back(inCall); }
};

// A parent whose own ResetAll is distinct from the base one.
class CResettableProgress : public CRecordingProgress
{
public:
    // A forwarded reset then logs one "reset" entry instead of the five calls the base ResetAll
    // makes.
    void ResetAll() override { mCalls.push_back("reset"); }
};

// Flag words given to the constructor; the tests show which calls they let through only by what
// reaches the parent.
constexpr uint32_t kServiceFlags = 0x6;
constexpr uint32_t kServiceMoreFlags = 0xE0000;

} // namespace

TEST(ProgressTest, BaseResetAllBlanksEverythingButTheButton)
{
    CRecordingProgress progress;
    progress.ResetAll();
    // The base ResetAll calls SetActive(false), sets a blank title, 0 percent and a blank text,
    // then calls SetCanBeAborted(false), in that order, and never calls SetButtonText.
    const std::vector<std::string> expected = {"active 0", "title ' '", "percent", "text ' '", "abortable 0"};
    EXPECT_EQ(progress.mCalls, expected);
    EXPECT_EQ(progress.mPercents, std::vector<float>{0.0f});
}

TEST(ProgressTest, PercentMapsIntoTheSubRange)
{
    const struct {
        float mBase, mEnd, mIn, mOut;
    } cases[] = {
        {10, 100, 50, 55},
        {10, 100, 0, 10},
        {10, 100, 100, 100},
        {0, 100, 42.5f, 42.5f},
        {20, 60, 25, 30},
        // Values computed from console data are clamped, NaN to the start.
        {10, 100, -20, 10},
        {10, 100, 250, 100},
        {10, 100, std::numeric_limits<float>::quiet_NaN(), 10},
        {10, 100, std::numeric_limits<float>::infinity(), 100},
    };
    // The mapping is base + in * (end - base) / 100: 50 in 10..100 gives 10 + 45 = 55, and 25 in
    // 20..60 gives 20 + 10 = 30; infinity, like 250, ends at the top of the range.
    for (const auto& c : cases) {
        CRecordingProgress parent;
        CConstrainedProgress sub(parent, c.mBase, c.mEnd, kServiceFlags, kServiceMoreFlags);
        sub.SetPercent(c.mIn);
        // The case stops unless exactly one percent reached the parent, so mPercents[0] is read
        // only then.
        ASSERT_EQ(parent.mPercents.size(), 1u) << c.mIn;
        EXPECT_FLOAT_EQ(parent.mPercents[0], c.mOut) << c.mBase << ".." << c.mEnd << " " << c.mIn;
    }
}

TEST(ProgressTest, EmptySubRangeNeverMovesTheParent)
{
    CRecordingProgress parent;
    // An empty range (30..30) forwards no percent at all, even with every bit of the fourth
    // argument set; with a zero fifth argument, the test still expects SetText to reach the
    // parent.
    CConstrainedProgress sub(parent, 30, 30, 0xFFFFFFFFu, 0);
    sub.SetPercent(0);
    sub.SetPercent(100);
    EXPECT_TRUE(parent.mPercents.empty());
    sub.SetText("still passed");
    EXPECT_EQ(parent.mCalls, std::vector<std::string>{"text 'still passed'"});
}

TEST(ProgressTest, ServiceFlagsPassOnlyTheirOperations)
{
    CResettableProgress parent;
    parent.mAbort = true;
    CConstrainedProgress sub(parent, 0, 100, kServiceFlags, kServiceMoreFlags);
    sub.SetTitle("owner's title");
    sub.ResetAll();
    // With these flags the title and the reset are held back, so the recording parent has logged
    // nothing yet.
    EXPECT_TRUE(parent.mCalls.empty());

    sub.SetButtonText("OK");
    sub.SetText("Copying");
    sub.SetActive(true);
    sub.SetCanBeAborted(true);
    // The parent's true answer passes through, so the sub-progress reports an abort.
    EXPECT_TRUE(sub.AbortRequested());
    const std::vector<std::string> expected = {"button 'OK'", "text 'Copying'", "active 1", "abortable 1", "abort?"};
    EXPECT_EQ(parent.mCalls, expected);
}

TEST(ProgressTest, EachFlagSelectsItsOperation)
{
    const struct {
        uint32_t mFlag;
        std::vector<std::string> mCalls;
    } cases[] = {
        {CConstrainedProgress::kPassTitle, {"title 't'"}},
        {CConstrainedProgress::kPassPercent, {"percent"}},
        {CConstrainedProgress::kPassText, {"text 'x'", "button 'b'"}},
        {CConstrainedProgress::kPassResetAll, {"reset"}},
        {CConstrainedProgress::kPassActive, {"active 1"}},
        {CConstrainedProgress::kPassCanBeAborted, {"abortable 1"}},
        {CConstrainedProgress::kPassAbortRequested, {"abort?"}},
    };
    for (const auto& c : cases) {
        CResettableProgress parent;
        parent.mAbort = true;
        // Only the fifth argument carries a flag here; kPassText covers both SetText and
        // SetButtonText, as the expected logs show.
        CConstrainedProgress sub(parent, 0, 100, 0, c.mFlag);
        sub.ResetAll();
        sub.SetActive(true);
        sub.SetTitle("t");
        sub.SetPercent(50);
        sub.SetText("x");
        sub.SetButtonText("b");
        sub.SetCanBeAborted(true);
        // The parent's user pressed Cancel; only the abort flag lets it through.
        EXPECT_EQ(sub.AbortRequested(), c.mFlag == CConstrainedProgress::kPassAbortRequested);
        // Every call is made once in the same order, so each log holds only what its single flag
        // let through.
        EXPECT_EQ(parent.mCalls, c.mCalls) << std::hex << c.mFlag;
    }
}

TEST(ProgressDeathTest, BadSubRangeIsAProgrammingError)
{
    // The threadsafe style runs the death test in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const float bad[][2] = {{-1, 50}, {101, 120}, {60, 40}};
    for (const auto& range : bad) {
        CRecordingProgress parent;
        // Each bad range must end the process with PortingAssertFail on stderr: a negative start,
        // a start above 100, and an end below its start.
        EXPECT_DEATH(CConstrainedProgress(parent, range[0], range[1], kServiceFlags, 0), "PortingAssertFail")
            << range[0] << ".." << range[1];
    }
}
