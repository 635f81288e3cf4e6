#pragma once

#include <pthread.h>

// Recursive mutex: the owning thread may lock it again and must unlock it as
// often. Every shared structure of the system is guarded by one of these.
class CPortingLock
{
public:
    explicit CPortingLock(bool inUnused = false, const char* inName = nullptr);
    virtual ~CPortingLock();

    CPortingLock(const CPortingLock&) = delete;
    CPortingLock& operator=(const CPortingLock&) = delete;

    bool Lock();
    int Unlock();

private:
    pthread_mutex_t mMutex;
};

// Holds a CPortingLock for the life of a scope.
class CPortingLocker
{
public:
    explicit CPortingLocker(CPortingLock& inLock) : mLock(inLock) { mLock.Lock(); }
    ~CPortingLocker() { mLock.Unlock(); }

    CPortingLocker(const CPortingLocker&) = delete;
    CPortingLocker& operator=(const CPortingLocker&) = delete;

private:
    CPortingLock& mLock;
};
