/*
 * Wraps a pthread mutex configured as recursive.
 */
#include "PortingLock.h"

#include "PortingAssert.h"

CPortingLock::CPortingLock(bool /*inUnused*/, const char* /*inName*/)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The recursive type lets a thread that already holds the lock take it again, as nested
    // CPortingLocker scopes need.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int status = pthread_mutex_init(&mMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    PORTING_ASSERT(status == 0);
}

CPortingLock::~CPortingLock()
{
    pthread_mutex_destroy(&mMutex);
}

bool CPortingLock::Lock()
{
    return pthread_mutex_lock(&mMutex) == 0;
}

int CPortingLock::Unlock()
{
    // Returns the pthread status, where 0 means success.
    return pthread_mutex_unlock(&mMutex);
}
