/*
 * Tests the porting layer's thread, semaphore, lock, time and assert helpers. A thread subclass
 * runs Run on its own thread until a quit is requested, and WaitForThread joins it and returns
 * Run's result. Semaphore waits take a timeout in microseconds, and the lock can be taken again by
 * the thread that holds it. The time helpers turn seconds plus microseconds into 32-bit
 * milliseconds and 64-bit microseconds.
 */
#include "PortingThread.h"
#include "PortingAssert.h"
#include "PortingLock.h"
#include "PortingSemaphore.h"
#include "PortingTime.h"
#include "UnderThreadSanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string>

namespace {

// Counts its loop turns and records the name the platform gives its thread, so the test can
// compare both after the join.
class CCountingThread : public CPortingThread
{
public:
    explicit CCountingThread(const char* inName) : CPortingThread(kThreadPriorityNormal, inName) {}

    std::atomic<int> mTurns{0};
    std::string mPlatformName;

protected:
    int Run() override
    {
        char name[32] = {};
        // The platform keeps a shortened name: the test expects the first 15 characters of the
        // long one.
        pthread_getname_np(pthread_self(), name, sizeof(name));
        mPlatformName = name;
        while (!QuitRequested()) {
            ++mTurns;
            // The 1000-microsecond timeout lets the loop check QuitRequested about once a
            // millisecond even when nobody releases mWake.
            mWake.AcquireWithTimeout(1000);
        }
        return 0;
    }

public:
    CPortingSemaphore mWake;
};

TEST(PortingThread, StartQuitAndJoin)
{
    CCountingThread thread("A thread with a rather long name");
    // WaitForThread returns -2 when there is no started, unjoined thread.
    EXPECT_EQ(thread.WaitForThread(), -2) << "never started";

    // A quit requested before Start is not kept.
    thread.RequestQuit();
    EXPECT_FALSE(thread.QuitRequested()) << "no quit before Start";

    thread.Start();
    // Spinning until the first turn makes sure the quit is requested from a thread that is already
    // running.
    while (thread.mTurns.load() == 0) {
    }
    thread.RequestQuit();
    EXPECT_TRUE(thread.QuitRequested());
    EXPECT_EQ(thread.WaitForThread(), 0);
    // A second join finds nothing left to join.
    EXPECT_EQ(thread.WaitForThread(), -2) << "already joined";

    EXPECT_STREQ(thread.Name(), "A thread with a rather long name");
    EXPECT_EQ(thread.mPlatformName, "A thread with a");
}

TEST(PortingThread, UnnamedThread)
{
    // A null name is reported as "Unnamed".
    CCountingThread thread(nullptr);
    EXPECT_STREQ(thread.Name(), "Unnamed");
}

TEST(PortingSemaphore, AvailableUnitIsTakenAtOnceAndMissingUnitTimesOut)
{
    CPortingSemaphore semaphore(1);
    const uint64_t start = CPortingTime::MonotonicMicroseconds();
    // With one unit available, the acquire returns at once, far inside its 10-second timeout.
    EXPECT_EQ(semaphore.AcquireWithTimeout(10000000), 0);
    EXPECT_LT(CPortingTime::MonotonicMicroseconds() - start, 5000000u);

    // With no unit left, the acquire gives -3 after waiting at least the 20000 microseconds asked
    // for.
    EXPECT_EQ(semaphore.AcquireWithTimeout(20000), -3);
    EXPECT_GE(CPortingTime::MonotonicMicroseconds() - start, 20000u);
}

TEST(PortingSemaphore, ReleaseFromAnotherThreadWakesTheWaiter)
{
    CPortingSemaphore semaphore(0);
    class CReleaser : public CPortingThread
    {
    public:
        explicit CReleaser(CPortingSemaphore& s) : CPortingThread(kThreadPriorityNormal, "Releaser"), mS(s) {}
        // Run returns the result of Release, which the join below passes back.
        int Run() override { return mS.Release(1); }
        CPortingSemaphore& mS;
    } releaser(semaphore);
    releaser.Start();
    EXPECT_EQ(semaphore.AcquireWithTimeout(10000000), 0);
    EXPECT_EQ(releaser.WaitForThread(), 0);
}

TEST(PortingLock, IsRecursive)
{
    CPortingLock lock;
    // The thread holding the lock can take it again, and each Lock needs its own Unlock.
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Lock());
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
#if !KDA_TEST_UNDER_TSAN
    // ThreadSanitizer reports this deliberate misuse as an error of its own.
    EXPECT_NE(lock.Unlock(), 0) << "a third unlock has nothing to release";
#endif
}

TEST(PortingTime, WallClockArithmetic)
{
    // 2^32 ms after the epoch the 32-bit form has wrapped to 0.
    EXPECT_EQ(CPortingTime::MillisecondsFrom(4294967, 296000), 0u);
    // 4294967 s plus 295000 us is 4294967295 ms, the largest 32-bit value; the microsecond form is
    // 64-bit and does not wrap.
    EXPECT_EQ(CPortingTime::MillisecondsFrom(4294967, 295000), 4294967295u);
    EXPECT_EQ(CPortingTime::MicrosecondsFrom(4294967, 296000), 4294967296000ull);

    const uint64_t wall = CPortingTime::MicrosecondsSinceEpoch();
    // A lower bound only, to show that the value counts from the epoch in microseconds.
    EXPECT_GT(wall, 1600000000ull * 1000000ull);
    const uint64_t a = CPortingTime::MonotonicMicroseconds();
    const uint64_t b = CPortingTime::MonotonicMicroseconds();
    EXPECT_LE(a, b);
}

TEST(PortingAssertDeathTest, ReportsOneLineAndAborts)
{
    // The report is one line: file, colon, line, then the function name and the quoted expression.
    EXPECT_DEATH(PortingAssertFail("x == 1", "File.cpp", 42, "Function"),
                 "File\\.cpp:42: PortingAssertFail \"x == 1\"");
}

} // namespace
