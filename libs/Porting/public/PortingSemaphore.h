#pragma once

#include <cstdint>

class CPortingSemaphoreImpl;

// Counting semaphore with a timed acquire.
class CPortingSemaphore
{
public:
    explicit CPortingSemaphore(unsigned inInitialCount = 0, const char* inName = nullptr);
    virtual ~CPortingSemaphore();

    CPortingSemaphore(const CPortingSemaphore&) = delete;
    CPortingSemaphore& operator=(const CPortingSemaphore&) = delete;

    // Takes inCount (always 1) units, waiting at most inTimeoutUs microseconds.
    // 0 when taken, -3 on time-out.
    int AcquireWithTimeout(uint64_t inTimeoutUs, unsigned inCount = 1);
    int Release(unsigned inCount = 1);

private:
    CPortingSemaphoreImpl* mImpl;
};
