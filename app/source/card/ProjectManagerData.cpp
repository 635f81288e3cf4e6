/*
 * Keeps the state the project manager holds for one console token: current and previous status,
 * deadline and refresh flags, the packet counter, and the memo and delete transfers that run
 * against it. The object owns two timers. On each timeout, the poll timer calls the manager's
 * pollingTimeout with this token, and the list timer calls requestProjectList with it. Timers are
 * started and stopped only on the application's main thread; a call from any other thread is
 * queued there. SetStatus ends a memo or delete transfer that the new status would leave without
 * an end.
 */
#include "ProjectManagerData.h"

#include "ProjectEvent.h"
#include "ProjectManager.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

// True on the thread the timers belong to.
bool OnGuiThread()
{
    // With no application object there is no main thread to hand work to, so the caller is treated
    // as already on it.
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

} // namespace

CProjectManagerData::CProjectManagerData(tToken inToken)
    : QObject(nullptr)
    , mToken(inToken)
    , mStatus(kProjMgrStatus_Idle)
    , mPrevStatus(kProjMgrStatus_Idle)
    , mRefreshPending(false)
    , mCFRetryCount(0)
    , mPollTimer(new QTimer(this))
    , mListTimer(new QTimer(this))
    , mPollTimerRunning(true)
    , mDeadlineWatched(false)
    , mDeadline(0)
    , mDeadlineMs(0)
    , mDeadlineArmed(false)
    , mPacketCounter(0)
{
    connect(mPollTimer, &QTimer::timeout, this, &CProjectManagerData::pollingTimeout);
    connect(mListTimer, &QTimer::timeout, this, &CProjectManagerData::requestProjectList);
    // A QTimer can only be started from its own thread. A record built elsewhere is moved to the
    // main thread, and its first start is queued there.
    if (OnGuiThread()) {
        mPollTimer->start(kIdlePollMs);
    } else {
        moveToThread(QCoreApplication::instance()->thread());
        QMetaObject::invokeMethod(
            this, [this]() { mPollTimer->start(kIdlePollMs); }, Qt::QueuedConnection);
    }
}

CProjectManagerData::~CProjectManagerData() = default;

void CProjectManagerData::SetStatus(tProjMgrStatus inStatus)
{
    // Another operation taking the console over ends a memo transfer, which
    // would otherwise never report its end.
    if (mMemo.IsRunning() && (inStatus < kProjMgrStatus_ReceiveFile || inStatus > kProjMgrStatus_SendFileEnd))
        mMemo.Interrupted(*this);
    // Likewise a list of deletes, which outside the delete status has no
    // Cancel or deadline that reach it and would keep exclusive access.
    if (mDelete.GetTransferStatus() != kTransferStatus_Idle && inStatus != kProjMgrStatus_Delete)
        mDelete.Abort(mToken, "Aborted delete: interrupted.");
    mPrevStatus = mStatus;
    mStatus = inStatus;
    // Idle waits for no reply, so the deadline watch is dropped with it.
    if (inStatus == kProjMgrStatus_Idle)
        mDeadlineWatched = false;
    // The interval is not set here but posted to the manager as an event: kIdlePollMs for idle,
    // kBusyPollMs for every other status.
    if (mPollTimerRunning) {
        CProjectEvent::Post(&CProjectManager::Instance(), QStringLiteral("PollingChangeEvent"),
                            CProjectEvent::kProjectEvent_PollingChange,
                            inStatus == kProjMgrStatus_Idle ? kIdlePollMs : kBusyPollMs, mToken);
    }
}

void CProjectManagerData::SetIdle()
{
    // Both flags are cleared before SetStatus runs, so they are already clear when the idle poll
    // interval is posted.
    mRefreshPending = false;
    mDeadlineWatched = false;
    SetStatus(kProjMgrStatus_Idle);
}

void CProjectManagerData::RestartPollTimer(int inMs)
{
    mPollTimer->start(inMs);
}

// Queued from other threads, like the constructor's first start, because a timer must be started
// on its own thread.
void CProjectManagerData::StartListTimer()
{
    if (OnGuiThread())
        mListTimer->start(kListRecheckMs);
    else
        QMetaObject::invokeMethod(
            this, [this]() { mListTimer->start(kListRecheckMs); }, Qt::QueuedConnection);
}

void CProjectManagerData::StopListTimer()
{
    if (OnGuiThread())
        mListTimer->stop();
    else
        QMetaObject::invokeMethod(
            this, [this]() { mListTimer->stop(); }, Qt::QueuedConnection);
}

void CProjectManagerData::pollingTimeout()
{
    CProjectManager::Instance().pollingTimeout(mToken);
}

void CProjectManagerData::requestProjectList()
{
    CProjectManager::Instance().requestProjectList(mToken);
}
