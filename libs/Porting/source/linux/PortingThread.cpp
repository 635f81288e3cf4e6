/*
 * Runs a CPortingThread's Run body on a pthread. Start passes the object to a static trampoline,
 * which names the platform thread and calls Run, discarding its result. A handle of 0 marks a
 * thread that is not running: Start needs it, and WaitForThread restores it after a successful
 * join. The quit flag is atomic because the owner sets it and the thread polls it.
 */
#include "PortingThread.h"

#include "PortingAssert.h"

#include <pthread.h>

#include <atomic>
#include <string>

class CPortingThreadImpl
{
public:
    CPortingThreadImpl(tThreadPriority inPriority, const char* inName)
        : mHandle(0)
        , mPriority(inPriority)
        , mName(inName && *inName ? inName : "Unnamed")
        , mQuitRequested(false)
    {
    }

    static void* runBinder(void* inThread)
    {
        CPortingThread* thread = static_cast<CPortingThread*>(inThread);
        // The platform holds 15 bytes of a thread's name; the object keeps all.
        pthread_setname_np(pthread_self(), thread->mImpl->mName.substr(0, 15).c_str());
        // Run's return value is dropped; the thread always exits with nullptr.
        thread->Run();
        return nullptr;
    }

    pthread_t mHandle;
    tThreadPriority mPriority;
    std::string mName;
    std::atomic<bool> mQuitRequested;
};

CPortingThread::CPortingThread(tThreadPriority inPriority, const char* inName)
    : mImpl(new CPortingThreadImpl(inPriority, inName))
{
}

CPortingThread::~CPortingThread()
{
    delete mImpl;
}

bool CPortingThread::Start()
{
    // A running, unjoined thread would be lost.
    PORTING_ASSERT(mImpl->mHandle == 0);
    // Cleared before the thread exists, so that its first poll sees false.
    mImpl->mQuitRequested.store(false);
    pthread_t handle = 0;
    if (pthread_create(&handle, nullptr, &CPortingThreadImpl::runBinder, this) != 0)
        handle = 0;
    mImpl->mHandle = handle;
    return handle != 0;
}

void CPortingThread::RequestQuit()
{
    // Before Start, or after a join, the request is ignored.
    if (mImpl->mHandle != 0)
        mImpl->mQuitRequested.store(true);
}

bool CPortingThread::QuitRequested() const
{
    return mImpl->mQuitRequested.load();
}

int CPortingThread::WaitForThread()
{
    if (mImpl->mHandle == 0)
        return -2;
    if (pthread_join(mImpl->mHandle, nullptr) != 0)
        return -2;
    // The handle is cleared after the join, so a second wait returns -2 and Start may run again.
    mImpl->mHandle = 0;
    return 0;
}

bool CPortingThread::IsCurrentThread() const
{
    // A zero handle never matches, so the check is false before Start and after a join.
    return mImpl->mHandle != 0 && pthread_equal(mImpl->mHandle, pthread_self()) != 0;
}

const char* CPortingThread::Name() const
{
    return mImpl->mName.c_str();
}

tThreadPriority CPortingThread::Priority() const
{
    return mImpl->mPriority;
}
