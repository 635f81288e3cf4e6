#include "MidiNotifier.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

CMidiNotifier::CMidiNotifier() : mTarget(new QObject())
{
}

CMidiNotifier::~CMidiNotifier()
{
    std::lock_guard<std::mutex> guard(mLock);
    // Deleting the target drops the calls posted to it and not yet run.
    delete mTarget;
    mTarget = nullptr;
}

void CMidiNotifier::Post(std::function<void()> inCall)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mTarget)
        QMetaObject::invokeMethod(mTarget, std::move(inCall), Qt::QueuedConnection);
}
