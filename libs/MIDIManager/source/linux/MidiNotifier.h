#pragma once

#include <functional>
#include <mutex>

class QObject;

// Runs calls on the thread that created it, through that thread's Qt event
// loop, as the host's MIDI service does with its client notifications.
// Destroy it on that thread: calls still pending are dropped.
class CMidiNotifier
{
public:
    CMidiNotifier();
    ~CMidiNotifier();

    CMidiNotifier(const CMidiNotifier&) = delete;
    CMidiNotifier& operator=(const CMidiNotifier&) = delete;

    // From any thread.
    void Post(std::function<void()> inCall);

private:
    std::mutex mLock;
    QObject* mTarget;
};
