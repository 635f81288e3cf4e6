#pragma once

enum tThreadPriority {
    kThreadPriorityLow = 0,
    kThreadPriorityBelowNormal = 1,
    kThreadPriorityNormal = 2,
    kThreadPriorityAboveNormal = 3,
    kThreadPriorityHigh = 4
};

class CPortingThreadImpl;

// Base of a thread whose body is Run(). The owner calls RequestQuit, wakes the
// thread and calls WaitForThread before destroying the object.
class CPortingThread
{
public:
    CPortingThread(tThreadPriority inPriority, const char* inName);
    virtual ~CPortingThread();

    CPortingThread(const CPortingThread&) = delete;
    CPortingThread& operator=(const CPortingThread&) = delete;

    // False when the platform could not make the thread.
    bool Start();
    void RequestQuit();
    bool QuitRequested() const;
    // 0 after a successful join; -2 when never started, already joined or the
    // join failed.
    int WaitForThread();
    // True when called on this object's running thread.
    bool IsCurrentThread() const;

    // The full name; the platform thread carries at most its first 15 bytes.
    const char* Name() const;
    tThreadPriority Priority() const;

protected:
    virtual int Run() = 0;

private:
    friend class CPortingThreadImpl;
    CPortingThreadImpl* mImpl;
};
