/*
 * Builds a counting semaphore from a mutex, a condition variable and a counter. Release adds units
 * and wakes one waiter. AcquireWithTimeout takes a unit as soon as the count allows and otherwise
 * waits on the monotonic clock until a unit arrives or the interval runs out.
 */
#include "PortingSemaphore.h"

#include "PortingAssert.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include <string>

class CPortingSemaphoreImpl
{
public:
    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    uint32_t mCount;
    std::string mName;
};

CPortingSemaphore::CPortingSemaphore(unsigned inInitialCount, const char* inName) : mImpl(new CPortingSemaphoreImpl)
{
    mImpl->mCount = inInitialCount;
    mImpl->mName = inName && *inName ? inName : "Unnamed";
    pthread_mutex_init(&mImpl->mMutex, nullptr);
    // Waits are measured on the monotonic clock, so setting the wall clock
    // neither stretches nor cuts them.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const int status = pthread_cond_init(&mImpl->mCondition, &attributes);
    pthread_condattr_destroy(&attributes);
    PORTING_ASSERT(status == 0);
}

CPortingSemaphore::~CPortingSemaphore()
{
    pthread_cond_destroy(&mImpl->mCondition);
    pthread_mutex_destroy(&mImpl->mMutex);
    delete mImpl;
}

int CPortingSemaphore::AcquireWithTimeout(uint64_t inTimeoutUs, unsigned inCount)
{
    PORTING_ASSERT(inCount == 1);
    // The timeout is split into seconds and nanoseconds; for example, 2,500,000 us gives 2 s and
    // 500,000,000 ns.
    const time_t seconds = static_cast<time_t>(inTimeoutUs / 1000000u);
    const long nanoseconds = static_cast<long>((inTimeoutUs % 1000000u) * 1000u);

    pthread_mutex_lock(&mImpl->mMutex);
    for (;;) {
        // The count is checked again after every wake-up, whether it came from Release or was
        // spurious.
        if (mImpl->mCount >= inCount) {
            mImpl->mCount -= inCount;
            pthread_mutex_unlock(&mImpl->mMutex);
            return 0;
        }
        // Each wait that brings no unit starts the full interval again.
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += seconds;
        deadline.tv_nsec += nanoseconds;
        // The nanoseconds are carried into seconds; for example, 700,000,000 plus 500,000,000
        // becomes one more second and 200,000,000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        const int status = pthread_cond_timedwait(&mImpl->mCondition, &mImpl->mMutex, &deadline);
        // Only a time-out returns -3; any other status loops back to check the count.
        if (status == ETIMEDOUT) {
            pthread_mutex_unlock(&mImpl->mMutex);
            return -3;
        }
    }
}

int CPortingSemaphore::Release(unsigned inCount)
{
    pthread_mutex_lock(&mImpl->mMutex);
    mImpl->mCount += inCount;
    pthread_mutex_unlock(&mImpl->mMutex);
    // Signals a single waiter, after the count is updated and the mutex released.
    pthread_cond_signal(&mImpl->mCondition);
    return 0;
}
