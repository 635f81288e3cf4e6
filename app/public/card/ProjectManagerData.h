#pragma once

#include "ConnectionManager.h"
#include "ProjectBackup.h"
#include "ProjectDelete.h"
#include "ProjectMemoTransfer.h"
#include "ProjectRename.h"
#include "ProjectRestore.h"

#include <QFile>
#include <QObject>

#include <cstdint>

class QTimer;

// What a console's project-manager record is doing.
enum tProjMgrStatus : int {
    kProjMgrStatus_Idle = 0,
    kProjMgrStatus_CFInfo = 1,
    kProjMgrStatus_NumOfProject = 2,
    kProjMgrStatus_Backup = 3,
    kProjMgrStatus_Restore = 4,
    kProjMgrStatus_Rename = 5,
    kProjMgrStatus_Delete = 6,
    kProjMgrStatus_ReceiveFile = 7,
    kProjMgrStatus_DeleteBeforeSend = 8,
    kProjMgrStatus_SendFile = 9,
    kProjMgrStatus_SendFileEnd = 10
};

// One console's record in the project manager: its status, its transfers,
// its deadline and its two timers. The timers live on the GUI thread; the
// record's fields are read and written under the project manager's lock.
class CProjectManagerData : public QObject
{
    Q_OBJECT

public:
    enum : int { kIdlePollMs = 1000, kBusyPollMs = 200, kListRecheckMs = 2000 };

    // Made on any thread; it lives on the GUI thread, where its poll timer
    // starts with 1000 ms.
    explicit CProjectManagerData(tToken inToken);
    ~CProjectManagerData() override;

    tToken GetToken() const { return mToken; }
    tProjMgrStatus GetStatus() const { return mStatus; }
    tProjMgrStatus GetPrevStatus() const { return mPrevStatus; }
    CProjectBackup& GetBackup() { return mBackup; }
    CProjectDelete& GetDelete() { return mDelete; }
    CProjectRename& GetRename() { return mRename; }
    CProjectRestore& GetRestore() { return mRestore; }

    // mPrevStatus takes the status; the poll-interval event follows.
    void SetStatus(tProjMgrStatus inStatus);
    // No refresh pending, no deadline watched, idle.
    void SetIdle();

    // GUI thread: the poll timer's new period; the list timer.
    void RestartPollTimer(int inMs);
    void StartListTimer();
    void StopListTimer();

public slots:
    // The user's cancel, every poll period.
    void pollingTimeout();
    // The list re-check.
    void requestProjectList();

private:
    friend class CProjectManager;
    friend class CProjectMemoTransfer;

    tToken mToken;
    tProjMgrStatus mStatus;
    tProjMgrStatus mPrevStatus;
    CProjectBackup mBackup;
    CProjectRestore mRestore;
    CProjectDelete mDelete;
    CProjectRename mRename;
    bool mRefreshPending;
    int mCFRetryCount;
    QTimer* mPollTimer;
    QTimer* mListTimer;
    // Set once the poll timer runs (never stopped afterwards); read on both
    // threads, so not asked of the timer itself.
    bool mPollTimerRunning;
    bool mDeadlineWatched;
    uint64_t mDeadline;   // monotonic microseconds, as the queue's ticks
    unsigned mDeadlineMs; // how far ahead it was set
    bool mDeadlineArmed;
    // Single deletes outside a restore whose answer has not come (the status
    // is idle again at once), and when their answer is given up: the card is
    // then read again, as the answer would have had it read.
    int mSingleDeletes = 0;
    uint64_t mSingleDeleteDeadline = 0;
    // A rename whose answer never came: the card scan that follows tells
    // whether it went through.
    bool mRenameUnanswered = false;
    // Memo transfers: the local file and the packet number.
    QFile mTransferFile;
    uint8_t mPacketCounter;
    CProjectMemoTransfer mMemo;
};
