/*
 * Coordinates card work for each connected console. One manager object keeps a status record per
 * token, created on first use, and its public calls that read or change those records take one
 * shared lock. Console replies arrive through MIDIEvent, are checked for header and checksum, and
 * are routed by their letter byte and the record's status to the card reader or to the backup,
 * restore, delete, rename or memo workers. PollingEvent expires deadlines and gives up on
 * unanswered single deletes. GUI-side calls start backups, restores, deletes, renames and memo
 * transfers only from idle, and results go out as posted project events or queued message boxes.
 */
#include "ProjectManager.h"

#include "Application.h"
#include "CardServices.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MainWindow.h"
#include "PortingAssert.h"
#include "PortingTime.h"
#include "ProjectEvent.h"
#include "ProjectPrompts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstddef>

// The single manager, made by Instance on its first call and deleted only by Destroy.
CProjectManager* CProjectManager::sThis = nullptr;

using namespace NKXProtocol;

using NCardServices::Communicator;

namespace {

// A reply shorter than the envelope is dropped in MIDIEvent before any header byte is read. The
// byte at the letter index chooses the reply's handler in dispatch.
constexpr unsigned kEnvelopeLength = kReplyEnvelopeLength;
constexpr unsigned kLetterIndex = kReplyLetterIndex;

// Five spaces put before each listed archive or project in the confirmation text.
const QString kIndent = QStringLiteral("     ");
const QString kArchiveExtension = QStringLiteral(".kob");
// At this many lines the confirmation becomes the list dialog.
constexpr int kMaxBoxLines = 20;

// Card names are bytes, and Latin-1 maps each byte to one character. The explicit length keeps an
// embedded zero byte instead of stopping there. Card names and interface names are both compared
// through this conversion, so both sides must be converted the same way.
QString FromCard(const std::string& inText)
{
    return QString::fromLatin1(inText.data(), static_cast<int>(inText.size()));
}

} // namespace

// Returns the same object until Destroy is called; a call after Destroy builds a fresh manager
// with no records.
CProjectManager& CProjectManager::Instance()
{
    if (sThis == nullptr)
        sThis = new CProjectManager();
    return *sThis;
}

// References taken from Instance before this call must not be used after it.
void CProjectManager::Destroy()
{
    delete sThis;
    sThis = nullptr;
}

// The card reader gets a reference back to this manager. Memo ids start at 0, and a scan deadline
// of 0 makes GetCardScanDeadline report the default.
CProjectManager::CProjectManager()
    : QObject(nullptr)
    , mLock(true, "ProjectManager")
    , mProjectCF(*this)
    , mCommandCounter(0)
    , mCardScanDeadlineMs(0)
{
}

// Records are cleared under the lock, so another thread holding it finishes first.
CProjectManager::~CProjectManager()
{
    CPortingLocker locker(mLock);
    mDataMap.clear();
}

// Finds or creates the record for a token, but only while the connection manager still knows that
// token; for a gone token it returns null and creates nothing. GetStatus, StartTimer and
// GetDeadline can therefore create a record as a side effect, which FindRecord never does.
CProjectManagerData* CProjectManager::Record(tToken inToken)
{
    CPortingLocker locker(mLock);
    if (!CConnectionManager::Instance().TokenExists(inToken))
        return nullptr;
    std::unique_ptr<CProjectManagerData>& record = mDataMap[inToken];
    if (!record)
        record.reset(new CProjectManagerData(inToken));
    return record.get();
}

// Lookup without creating, used on reply and cancel paths, where no record may be made for a
// console that has gone.
CProjectManagerData* CProjectManager::FindRecord(tToken inToken)
{
    CPortingLocker locker(mLock);
    const auto found = mDataMap.find(inToken);
    return found == mDataMap.end() ? nullptr : found->second.get();
}

// ---------------------------------------------------------------------------
// The card as read so far.

tCFStatus CProjectManager::GetCFStatus(tToken inToken)
{
    // Card queries are locked pass-throughs to the card reader. Replies are also processed under
    // this lock, so a reader sees the card state either before a reply or after it.
    CPortingLocker locker(mLock);
    return mProjectCF.GetCFStatus(inToken);
}

bool CProjectManager::HasValidCF(tToken inToken)
{
    // Any status other than complete gives false.
    return GetCFStatus(inToken) == kCFStatus_Complete;
}

stCFInfo CProjectManager::GetCFInfo(tToken inToken)
{
    CPortingLocker locker(mLock);
    return mProjectCF.GetCFInfo(inToken);
}

stProjEntryInfo CProjectManager::GetProjectEntryInfo(tToken inToken, unsigned inIndex)
{
    CPortingLocker locker(mLock);
    return mProjectCF.GetProjectEntryInfo(inToken, inIndex);
}

std::string CProjectManager::GetCurrentProjectName(tToken inToken)
{
    CPortingLocker locker(mLock);
    return mProjectCF.GetCurrenProjectName(inToken);
}

QStringList CProjectManager::GetProjectEntryList(tToken inToken)
{
    CPortingLocker locker(mLock);
    // Names keep the card reader's order and pass through FromCard, so they compare equal to names
    // picked in the interface.
    QStringList names;
    for (const stProjEntryInfo& entry : mProjectCF.GetProjectEntries(inToken))
        names << FromCard(entry.mName);
    return names;
}

QStringList CProjectManager::HasProtectedProjects(tToken inToken, const QStringList& inNames)
{
    CPortingLocker locker(mLock);
    // Empty while the card is not completely read, so then no project counts as protected. A name
    // that matches several protected entries is listed once per entry.
    QStringList found;
    if (mProjectCF.GetCFStatus(inToken) != kCFStatus_Complete)
        return found;
    const std::vector<stProjEntryInfo> entries = mProjectCF.GetProjectEntries(inToken);
    for (const QString& name : inNames) {
        for (const stProjEntryInfo& entry : entries) {
            if (entry.mProtected && FromCard(entry.mName) == name)
                found << name;
        }
    }
    return found;
}

bool CProjectManager::CheckI11NChar(const QString& inText)
{
    // Only characters 1 to 127 pass. An empty string passes too, so callers check emptiness
    // themselves, as RestoreProjects does.
    for (const QChar c : inText) {
        if (c.unicode() < 1 || c.unicode() > 127)
            return false;
    }
    return true;
}

bool CProjectManager::IsValidHostFileName(const QString& inName)
{
    // Rejects the empty name, the two dot names, any slash and the NUL character.
    return !inName.isEmpty() && inName != QStringLiteral(".") && inName != QStringLiteral("..") &&
           !inName.contains(QLatin1Char('/')) && !inName.contains(QChar(0));
}

// Joins folder and name with exactly one slash and adds the archive extension. For example
// "/home/a" or "/home/a/" with "Song" both give "/home/a/Song.kob", while an empty folder gives
// "Song.kob".
QString CProjectManager::ArchivePath(const QString& inFolder, const QString& inName)
{
    QString path = inFolder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + inName + kArchiveExtension;
}

tProjMgrStatus CProjectManager::GetStatus(tToken inToken)
{
    CPortingLocker locker(mLock);
    // An unknown token reads as idle; a known one without a record gets a new record here.
    CProjectManagerData* p = Record(inToken);
    return p != nullptr ? p->GetStatus() : kProjMgrStatus_Idle;
}

// ---------------------------------------------------------------------------
// Starting and ending work.

bool CProjectManager::RequestCFInfo(tToken inToken, uint8_t inKind)
{
    // There is no status check, so whatever the record was doing, its status becomes CFInfo.
    // PollingEvent expires a deadline only when it is both watched and armed; the arming comes
    // from StartTimer.
    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr)
        return false;
    // A scan under way is given up for the new one.
    mProjectCF.EndScan(inToken);
    Communicator().DisarmReplyWatch(inToken);
    record->mDeadlineWatched = true;
    record->SetStatus(kProjMgrStatus_CFInfo);
    mProjectCF.sendCFInfoRequest(inToken, inKind);
    return true;
}

bool CProjectManager::RequestNumOfProject(tToken inToken)
{
    // Allowed only from idle or from the info step of a scan; any other status has its own replies
    // under way.
    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr || (record->mStatus != kProjMgrStatus_Idle && record->mStatus != kProjMgrStatus_CFInfo))
        return false;
    mProjectCF.EndScan(inToken);
    Communicator().DisarmReplyWatch(inToken);
    record->SetStatus(kProjMgrStatus_NumOfProject);
    record->mDeadlineWatched = true;
    mProjectCF.sendNumOfProjRequest(inToken);
    return true;
}

void CProjectManager::refreshCFData(tToken inToken)
{
    // RequestCFInfo takes the lock again inside this one. Each successful request raises the retry
    // count. A scan started here from 0 is at 1, a first failure restarts it at 2, and a second
    // failure gives up. Refresh pending holds list notifications back until the current-project
    // reply clears it.
    CPortingLocker locker(mLock);
    if (!RequestCFInfo(inToken, 0))
        return;
    // Never null here, because RequestCFInfo returned true only after Record found or made this
    // record.
    CProjectManagerData* record = FindRecord(inToken);
    ++record->mCFRetryCount;
    record->mRefreshPending = true;
}

void CProjectManager::CompleteDeleteProject(tToken inToken)
{
    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr)
        return;
    // Access is released in its after-change form before the card is read again. The retry count
    // is reset so the new scan starts at 1 and keeps its one retry.
    Communicator().RequestExclusiveAccess(inToken, kAccessReleaseAfterChange);
    record->SetStatus(kProjMgrStatus_Idle);
    record->mCFRetryCount = 0;
    refreshCFData(inToken);
}

void CProjectManager::SetProjectManagerIdle(tToken inToken)
{
    CPortingLocker locker(mLock);
    if (CProjectManagerData* record = Record(inToken))
        record->SetIdle();
}

void CProjectManager::CancelTransfer(tToken inToken)
{
    CPortingLocker locker(mLock);
    // Also for a console that has just gone: its transfer has ended.
    if (CProjectManagerData* record = FindRecord(inToken))
        record->SetStatus(kProjMgrStatus_Idle);
}

void CProjectManager::CancelAllTransfers()
{
    CPortingLocker locker(mLock);
    // Every console's record is visited. Each worker's abort runs as it would for a user's Cancel.
    // Idle, scan and rename statuses are left as they are.
    for (const auto& entry : mDataMap) {
        CProjectManagerData& record = *entry.second;
        switch (record.mStatus) {
        case kProjMgrStatus_Backup:
            // As the user's Cancel: the console is told and released, the
            // temporary archive goes, metering and timecode input return.
            record.mBackup.Abort(entry.first, kCanceledText);
            record.SetStatus(kProjMgrStatus_Idle);
            break;
        case kProjMgrStatus_Restore:
            // The project being written is removed, as at the user's Cancel.
            record.mRestore.Abort(entry.first, kCanceledText);
            record.SetStatus(kProjMgrStatus_Idle);
            break;
        case kProjMgrStatus_Delete:
            // Abort is sent only while a list of deletes is running; otherwise only the status is
            // reset.
            if (record.mDelete.GetTransferStatus() != kTransferStatus_Idle)
                record.mDelete.Abort(entry.first, kCanceledText);
            record.SetStatus(kProjMgrStatus_Idle);
            break;
        case kProjMgrStatus_ReceiveFile:
        case kProjMgrStatus_DeleteBeforeSend:
        case kProjMgrStatus_SendFile:
        case kProjMgrStatus_SendFileEnd:
            // The console stops sending, or waiting for the rest of a memo.
            record.mMemo.Abort(record);
            break;
        default:
            break;
        }
    }
}

void CProjectManager::StartTimer(tToken inToken, unsigned inMs)
{
    CPortingLocker locker(mLock);
    if (CProjectManagerData* record = Record(inToken)) {
        // The deadline is in microseconds on the monotonic clock. For example, 500 ms started at
        // 2,000,000 gives 2,500,000. It fires only if the record is also watched.
        record->mDeadline = CPortingTime::MonotonicMicroseconds() + static_cast<uint64_t>(inMs) * 1000u;
        record->mDeadlineMs = inMs;
        record->mDeadlineArmed = true;
    }
}

void CProjectManager::StopTimer(tToken inToken)
{
    CPortingLocker locker(mLock);
    // Only disarms. The watched flag stays, so a later StartTimer arms the deadline again.
    if (CProjectManagerData* record = Record(inToken))
        record->mDeadlineArmed = false;
}

void CProjectManager::CardScanEnded(tToken inToken, bool inIdle)
{
    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr)
        return;
    // Both the reply watch and the deadline stop, and the retry count is cleared, so a late
    // timeout cannot fail a scan that has already finished.
    Communicator().DisarmReplyWatch(inToken);
    record->mDeadlineArmed = false;
    record->mCFRetryCount = 0;
    if (inIdle)
        record->SetIdle();
    PostApplicationEvent(QStringLiteral("GotAllCFInfo"), CProjectEvent::kProjectEvent_GotAllCFInfo, 0, inToken);
    // For a rename whose answer never came, the finished scan decides: only if the card does not
    // show the rename is the user told it was refused.
    if (record->mRenameUnanswered) {
        record->mRenameUnanswered = false;
        if (!cardShowsRename(*record))
            renameUnanswered(*record);
    }
}

// True when the new name is on the card and the old one is gone, or when both names are the same.
// With old "A" and new "B", a card of {"B","C"} gives true and {"A","B"} gives false. A card that
// is not completely read gives false. Names are compared as raw bytes.
bool CProjectManager::cardShowsRename(CProjectManagerData& ioRecord)
{
    const std::string& oldName = ioRecord.mRename.GetOldName();
    const std::string& newName = ioRecord.mRename.GetNewName();
    if (mProjectCF.GetCFStatus(ioRecord.mToken) != kCFStatus_Complete)
        return false;
    bool hasOld = false;
    bool hasNew = false;
    for (const stProjEntryInfo& entry : mProjectCF.GetProjectEntries(ioRecord.mToken)) {
        hasOld = hasOld || entry.mName == oldName;
        hasNew = hasNew || entry.mName == newName;
    }
    return hasNew && (!hasOld || oldName == newName);
}

void CProjectManager::renameUnanswered(CProjectManagerData& ioRecord)
{
    // RefusalText gets -1 for a rename whose answer never came. RenameProject passes -2, and
    // renameEnded passes the console's code.
    informLater(tr("Rename project"), CProjectRename::RefusalText(FromCard(ioRecord.mRename.GetOldName()),
                                                                  FromCard(ioRecord.mRename.GetNewName()), -1));
}

void CProjectManager::cardScanFailed(CProjectManagerData& ioRecord, const char* inStatusText)
{
    const tToken token = ioRecord.mToken;
    // A failed scan is restarted while the retry count is 0 or 1. After that the scan and reply
    // watch end, and the scan-ended event still goes out with the error text. The console then
    // gets a timeout code with the status text and has its exclusive access released, and the
    // record goes idle.
    if (ioRecord.mCFRetryCount <= 1) {
        refreshCFData(token);
        return;
    }
    mProjectCF.EndScan(token);
    Communicator().DisarmReplyWatch(token);
    ioRecord.mCFRetryCount = 0;
    PostApplicationEvent(QStringLiteral("Error out"), CProjectEvent::kProjectEvent_GotAllCFInfo, 0, token);
    if (ioRecord.mRenameUnanswered) {
        // Neither the rename's answer nor the card: it may not have happened.
        ioRecord.mRenameUnanswered = false;
        renameUnanswered(ioRecord);
    }
    Communicator().SendAckNak(token, 0, kCodeTimeout, inStatusText);
    Communicator().RequestExclusiveAccess(token, kAccessRelease);
    ioRecord.SetStatus(kProjMgrStatus_Idle);
}

// ---------------------------------------------------------------------------
// Replies and ticks, on the event-queue thread.

void CProjectManager::MIDIEvent(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    // Checked before the lock, so a missing or too short message costs nothing. A console with no
    // record is ignored and is not given a record.
    if (inBytes == nullptr || inLength < kEnvelopeLength)
        return;
    CPortingLocker locker(mLock);
    const tToken token = CConnectionManager::Instance().GetTokenFromInputDevId(inDeviceId);
    if (token == kNoToken)
        return;
    CProjectManagerData* record = FindRecord(token);
    if (record == nullptr)
        return;
    // Only storage-group messages from this manufacturer reach the handlers; byte 2 is not
    // checked.
    if (inBytes[0] != kSysExStart || inBytes[1] != kManufacturer || inBytes[3] != kGroupStorage ||
        inBytes[4] != kSubGroupStorage)
        return;
    // The checksum is the XOR of bytes 1 up to inLength-3, compared with the byte before the last.
    // For a 10-byte message, bytes 1 to 7 are combined and compared with byte 8. The last byte
    // itself is not checked.
    if (NKXUtils::XORChecksum(inBytes + 1, inLength - 3) != inBytes[inLength - 2])
        handleBadChecksum(*record, inDeviceId, inLength, inBytes);
    else
        dispatch(*record, inDeviceId, inLength, inBytes);
}

void CProjectManager::handleBadChecksum(CProjectManagerData& ioRecord, unsigned, unsigned, const unsigned char*)
{
    // A bad checksum fails a scan, which may then be retried, and counts as a communications error
    // for a backup. In any other status the message is dropped and the status stays.
    switch (ioRecord.mStatus) {
    case kProjMgrStatus_CFInfo:
    case kProjMgrStatus_NumOfProject:
        cardScanFailed(ioRecord, "Checksum");
        break;
    case kProjMgrStatus_Backup:
        ioRecord.mBackup.HandleCommunicationsError(ioRecord);
        break;
    default:
        break;
    }
}

void CProjectManager::dispatch(CProjectManagerData& ioRecord, unsigned inDeviceId, unsigned inLength,
                               const unsigned char* inBytes)
{
    // Card-reading replies go to the card reader whatever the status. Transfer replies are routed
    // by status, because one reply letter serves several workers.
    const tProjMgrStatus status = ioRecord.mStatus;
    CProjectBackup& backup = ioRecord.mBackup;
    switch (inBytes[kLetterIndex]) {
    case kReplyNotification:
        processNotification(ioRecord, inLength, inBytes);
        break;
    case kReplyCFInfo:
        mProjectCF.ProcessCFReply(inDeviceId, inLength, inBytes);
        break;
    case kReplyNumOfProject:
        mProjectCF.ProcessNumOfProject(inDeviceId, inLength, inBytes);
        break;
    case kReplyProjectEntry:
        mProjectCF.ProcessProjectEntry(inDeviceId, inLength, inBytes);
        break;
    case kReplyLockCount:
        mProjectCF.ProcessLockCount(inDeviceId, inLength, inBytes);
        break;
    case kReplyCurrentProject:
        // A current-project reply processed with result 0 ends the refresh, so list notifications
        // are acted on again.
        if (mProjectCF.ProcessCurrentProject(inDeviceId, inLength, inBytes) == 0)
            ioRecord.mRefreshPending = false;
        break;
    case kReplyDirectory:
        backup.ProcessDirectoryReply(inDeviceId, inLength, inBytes);
        break;
    case kReplyDirectoryEnd:
        backup.ProcessDirectoryEndReply(inDeviceId, inLength, inBytes);
        break;
    case kReplySendFileAck:
        if (status == kProjMgrStatus_Restore)
            ioRecord.mRestore.ProcessFileSendAck(inDeviceId, inLength, inBytes);
        else if (status == kProjMgrStatus_SendFile)
            ioRecord.mMemo.ProcessSendFileAck(ioRecord, inLength, inBytes);
        break;
    case kReplyStatus:
        processStatusReply(ioRecord, inDeviceId, inLength, inBytes);
        break;
    case kReplyFilePacket:
        if (status == kProjMgrStatus_Backup) {
            backup.ProcessFilePacket(inDeviceId, inLength, inBytes);
        } else if (status == kProjMgrStatus_ReceiveFile) {
            ioRecord.mMemo.ProcessFilePacket(ioRecord, inLength, inBytes);
        } else if (status == kProjMgrStatus_Restore) {
            ioRecord.mRestore.ProcessTransferStatus(inDeviceId, inLength, inBytes);
        } else if (backup.GetTransferStatus() != kTransferStatus_Idle) {
            backup.Reset();
        }
        break;
    case kReplyFileEnd:
        // Any file end outside a memo receive goes to the backup worker.
        if (status == kProjMgrStatus_ReceiveFile)
            ioRecord.mMemo.ProcessFileEnd(ioRecord, inLength, inBytes);
        else
            backup.ProcessFileEndPacket(inDeviceId, inLength, inBytes);
        break;
    default:
        break;
    }
}

void CProjectManager::processStatusReply(CProjectManagerData& ioRecord, unsigned inDeviceId, unsigned inLength,
                                         const unsigned char* inBytes)
{
    // Token, packet number and code (bytes 6 to 8) before the checksum.
    if (inLength < 11)
        return;
    const tToken token = ioRecord.mToken;
    const uint8_t code = inBytes[8];
    switch (ioRecord.mStatus) {
    case kProjMgrStatus_Backup:
        ioRecord.mBackup.ProcessTransferStatus(inDeviceId, inLength, inBytes);
        break;
    case kProjMgrStatus_Restore:
        ioRecord.mRestore.ProcessTransferStatus(inDeviceId, inLength, inBytes);
        break;
    case kProjMgrStatus_Rename:
        // Only kCodeOK counts as renamed: the card is read again and the record goes idle. Any
        // other code goes to renameEnded, which also reads the card and tells the user.
        if (code == kCodeOK) {
            ioRecord.mCFRetryCount = 0;
            refreshCFData(token);
            ioRecord.SetStatus(kProjMgrStatus_Idle);
        } else {
            renameEnded(ioRecord, code);
        }
        break;
    case kProjMgrStatus_Delete:
        // A running list of deletes moves on with each reply, and the console's code goes to
        // DeleteNext.
        if (ioRecord.mDelete.GetTransferStatus() != kTransferStatus_Idle) {
            ioRecord.mDelete.DeleteNext(token, code);
            break;
        }
        // A restore deleting the project it replaces takes its step here first.
        Communicator().RequestExclusiveAccess(token, kAccessReleaseAfterChange);
        ioRecord.SetStatus(kProjMgrStatus_Idle);
        break;
    case kProjMgrStatus_ReceiveFile:
    case kProjMgrStatus_DeleteBeforeSend:
    case kProjMgrStatus_SendFile:
    case kProjMgrStatus_SendFileEnd:
        ioRecord.mMemo.ProcessStatus(ioRecord, inLength, inBytes);
        break;
    case kProjMgrStatus_Idle:
    case kProjMgrStatus_CFInfo:
    // These statuses wait for no status reply of their own. Each pending single delete takes one
    // reply, so two single deletes under way give two replies and two rescans. Setting the
    // previous status to the current one keeps a later reply from counting again as the delete's
    // or restore's answer.
    case kProjMgrStatus_NumOfProject:
        // The late answer to a delete or restore: the card changed.
        if (ioRecord.mSingleDeletes > 0 || ioRecord.mPrevStatus == kProjMgrStatus_Delete ||
            ioRecord.mPrevStatus == kProjMgrStatus_Restore) {
            if (ioRecord.mSingleDeletes > 0)
                --ioRecord.mSingleDeletes;
            ioRecord.mCFRetryCount = 0;
            refreshCFData(token);
            ioRecord.mPrevStatus = ioRecord.mStatus;
        }
        break;
    }
}

void CProjectManager::processNotification(CProjectManagerData& ioRecord, unsigned inLength,
                                          const unsigned char* inBytes)
{
    // Kind and detail (bytes 6 and 7) before the checksum.
    if (inLength < 10)
        return;
    const tToken token = ioRecord.mToken;
    // Byte 6 picks the kind; unknown kinds are ignored.
    switch (inBytes[6]) {
    // Unlike refreshCFData, this does not raise the retry count, so a scan started here can fail
    // twice before cardScanFailed gives up.
    case kCFNotify_CardChanged:
        RequestCFInfo(token, 0);
        ioRecord.mRefreshPending = true;
        break;
    case kCFNotify_ListChanged:
        // The restore's next project, or its end.
        if (ioRecord.mStatus == kProjMgrStatus_Restore)
            ioRecord.mRestore.processProjectAdd(token);
        else
            ioRecord.mRestore.RestoreDone(token);
        // Outside a restore, RestoreDone is called anyway. The list is asked for only when the
        // record is idle.
        if (ioRecord.mStatus == kProjMgrStatus_Idle)
            requestProjectList(token);
        break;
    case kCFNotify_ListChanged2:
    case kCFNotify_ListChanged3:
        // Skipped while a refresh is pending, since requestProjectList would only defer them.
        if (!ioRecord.mRefreshPending)
            requestProjectList(token);
        break;
    case kCFNotify_RequestDenied:
        // A locked denial just ends the work. A cancelled one first aborts a backup or restore
        // with the cancel text. Any other denial detail leaves the status alone.
        if (inBytes[7] == kDenied_Locked) {
            processError(ioRecord);
        } else if (inBytes[7] == kDenied_Cancelled) {
            if (ioRecord.mStatus == kProjMgrStatus_Backup)
                ioRecord.mBackup.Abort(token, kCanceledText);
            if (ioRecord.mStatus == kProjMgrStatus_Restore)
                ioRecord.mRestore.Abort(token, kCanceledText);
            processError(ioRecord);
        }
        break;
    default:
        break;
    }
}

void CProjectManager::processError(CProjectManagerData& ioRecord)
{
    // Whatever was under way, the record ends idle; the backup or restore worker is reset first.
    if (ioRecord.mStatus == kProjMgrStatus_Backup)
        ioRecord.mBackup.Reset();
    if (ioRecord.mStatus == kProjMgrStatus_Restore)
        ioRecord.mRestore.Reset(ioRecord.mToken);
    if (ioRecord.mStatus == kProjMgrStatus_CFInfo || ioRecord.mStatus == kProjMgrStatus_NumOfProject) {
        // A scan ended here must not go on resending or take a late reply.
        mProjectCF.EndScan(ioRecord.mToken);
        Communicator().DisarmReplyWatch(ioRecord.mToken);
        ioRecord.mDeadlineArmed = false;
        ioRecord.mCFRetryCount = 0;
    }
    ioRecord.SetStatus(kProjMgrStatus_Idle);
}

void CProjectManager::requestProjectList(tToken inToken)
{
    CPortingLocker locker(mLock);
    CProjectManagerData* record = FindRecord(inToken);
    if (record == nullptr)
        return;
    // With a refresh pending, the list timer starts instead of posting anything. Without one, the
    // timer stops, and a busy record gets nothing posted. After posting, refresh pending is set,
    // so further list notifications wait for the current-project reply.
    if (record->mRefreshPending) {
        record->StartListTimer();
        return;
    }
    record->StopListTimer();
    if (record->mStatus != kProjMgrStatus_Idle)
        return;
    PostApplicationEvent(QStringLiteral("Project Update Request"), CProjectEvent::kProjectEvent_ProjectUpdateRequest, 0,
                         inToken);
    record->mRefreshPending = true;
    record->SetStatus(kProjMgrStatus_Idle);
}

void CProjectManager::PollingEvent(uint64_t inNow)
{
    CPortingLocker locker(mLock);
    // Two passes under one lock. In the first, a deadline expires only if it is armed, watched and
    // strictly past, so nothing fires at exactly the deadline microsecond. An idle record that has
    // not expired is disarmed, so an old deadline cannot fire later without a new StartTimer.
    for (const auto& entry : mDataMap) {
        CProjectManagerData& record = *entry.second;
        const bool expired = record.mDeadlineArmed && record.mDeadlineWatched && inNow > record.mDeadline;
        if (!expired) {
            if (record.mStatus == kProjMgrStatus_Idle)
                record.mDeadlineArmed = false;
            continue;
        }
        // Disarmed before the handler runs, so each deadline fires once.
        record.mDeadlineArmed = false;
        deadlineExpired(record);
    }
    for (const auto& entry : mDataMap) {
        CProjectManagerData& record = *entry.second;
        if (record.mSingleDeletes == 0 || inNow <= record.mSingleDeleteDeadline)
            continue;
        // Their answers are given up: the card says what was deleted. A scan
        // under way reads it anyway; other work is left alone.
        record.mSingleDeletes = 0;
        if (record.mStatus == kProjMgrStatus_Idle) {
            record.mCFRetryCount = 0;
            refreshCFData(entry.first);
        }
    }
}

void CProjectManager::deadlineExpired(CProjectManagerData& ioRecord)
{
    const tToken token = ioRecord.mToken;
    // Each status times out in its own way. A scan may be retried, a backup treats it as a
    // communications error, and a restore or delete is aborted after a timeout code to the
    // console. A memo transfer handles the timeout itself.
    switch (ioRecord.mStatus) {
    case kProjMgrStatus_CFInfo:
    case kProjMgrStatus_NumOfProject:
        cardScanFailed(ioRecord, "Timeout");
        break;
    case kProjMgrStatus_Backup:
        ioRecord.mBackup.HandleCommunicationsError(ioRecord);
        break;
    case kProjMgrStatus_Restore:
        Communicator().SendAckNak(token, 0, kCodeTimeout, "Timeout");
        ioRecord.mRestore.Abort(token, "Aborted restore: timed out.");
        ioRecord.SetStatus(kProjMgrStatus_Idle);
        break;
    case kProjMgrStatus_Rename:
        Communicator().SendAckNak(token, 0, kCodeTimeout, "Timeout");
        Communicator().RequestExclusiveAccess(token, kAccessRelease);
        // Only the answer may be lost: the card read again tells (at the end
        // of the scan) whether the rename went through.
        ioRecord.SetStatus(kProjMgrStatus_Idle);
        ioRecord.mRenameUnanswered = true;
        ioRecord.mCFRetryCount = 0;
        refreshCFData(token);
        break;
    case kProjMgrStatus_Delete:
        Communicator().SendAckNak(token, 0, kCodeTimeout, "Timeout");
        ioRecord.mDelete.Abort(token, "Aborted delete: timed out.");
        ioRecord.SetStatus(kProjMgrStatus_Idle);
        ioRecord.mCFRetryCount = 0;
        // Some projects may already be gone, so the card is read again.
        refreshCFData(token);
        break;
    case kProjMgrStatus_ReceiveFile:
    case kProjMgrStatus_DeleteBeforeSend:
    case kProjMgrStatus_SendFile:
    case kProjMgrStatus_SendFileEnd:
        ioRecord.mMemo.DeadlineExpired(ioRecord);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// GUI thread: the timers, the poll-interval event, backups and restores.

void CProjectManager::pollingTimeout(tToken inToken)
{
    CPortingLocker locker(mLock);
    CProjectManagerData* record = FindRecord(inToken);
    if (record == nullptr)
        return;
    // Each tick acts on an abort the user asked for: the worker aborts with the cancel text and
    // the record goes idle. A requested delete abort is acted on only while a list of deletes is
    // running.
    switch (record->mStatus) {
    case kProjMgrStatus_Backup:
        if (record->mBackup.AbortRequested()) {
            record->mBackup.Abort(inToken, kCanceledText);
            record->SetStatus(kProjMgrStatus_Idle);
        }
        break;
    case kProjMgrStatus_Restore:
        if (record->mRestore.AbortRequested()) {
            record->mRestore.Abort(inToken, kCanceledText);
            record->SetStatus(kProjMgrStatus_Idle);
        }
        break;
    case kProjMgrStatus_Delete:
        if (record->mDelete.AbortRequested() && record->mDelete.GetTransferStatus() != kTransferStatus_Idle) {
            record->mDelete.Abort(inToken, kCanceledText);
            record->SetStatus(kProjMgrStatus_Idle);
            // Some projects may be gone: the list as the card holds it.
            record->mCFRetryCount = 0;
            refreshCFData(inToken);
        }
        break;
    default:
        break;
    }
}

void CProjectManager::customEvent(QEvent* inEvent)
{
    // Any event reaching here must be a project event. Only a poll-interval change for a real
    // token is acted on, and it restarts that console's poll timer with the event's value.
    CProjectEvent* event = dynamic_cast<CProjectEvent*>(inEvent);
    PORTING_ASSERT(event != NULL);
    if (event->GetKind() != CProjectEvent::kProjectEvent_PollingChange || event->GetToken() == kNoToken)
        return;
    CPortingLocker locker(mLock);
    if (CProjectManagerData* record = FindRecord(event->GetToken()))
        record->RestartPollTimer(event->GetValue());
}

void CProjectManager::BackupProjects(tToken inToken, const QStringList& inNames, const QString& inFolder)
{
    // Returns quietly for an empty list or a token the connection manager no longer knows.
    if (inNames.isEmpty() || Record(inToken) == nullptr)
        return;
    // The names come from the console and become file names here.
    for (const QString& name : inNames) {
        // One unusable name stops the whole backup before anything is asked or sent.
        if (!IsValidHostFileName(name)) {
            CProjectPrompts::Instance().Inform(
                mainWindow(), tr("Backup project"),
                tr("Can not backup the project \"%1\": its name can not be used as a file name.").arg(name));
            return;
        }
    }
    // A console busy with a scan or another transfer would end the backup
    // half-way, or have its own work ended by it.
    if (!isIdle(inToken)) {
        CProjectPrompts::Instance().Inform(
            mainWindow(), tr("Backup project"),
            tr("The mixer is busy. Please start the backup again when it has finished."));
        return;
    }
    // The questions are asked before the lock is taken, so replies keep being processed while the
    // user decides. Idle is checked again under the lock, because other work may have started in
    // the meantime.
    if (!confirmBackup(inToken, inNames, inFolder))
        return;

    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr || record->mStatus != kProjMgrStatus_Idle)
        return;
    // Timecode input stops through the main-window receiver. The watch is turned on and progress
    // cleared before the worker starts, so the first reply finds the backup status.
    PostMainWindowEvent(QStringLiteral("StopMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 0, inToken);
    record->mDeadlineWatched = true;
    record->mBackup.ResetProgress();
    record->SetStatus(kProjMgrStatus_Backup);
    record->mBackup.BackupProjects(inToken, inNames, inFolder);
}

bool CProjectManager::confirmBackup(tToken inToken, const QStringList& inNames, const QString& inFolder)
{
    const QString current = FromCard(GetCurrentProjectName(inToken));
    // A current project in the list needs its own yes; declining ends the backup before the
    // overwrite question.
    if (inNames.contains(current) &&
        !CProjectPrompts::Instance().Ask(mainWindow(), tr("Backup current project"),
                                         tr("Attempting to copy current project. Copy version from CF?"), tr("Yes")))
        return false;

    // Only archives that already exist in the folder are listed as overwritten, checked at this
    // moment.
    QStringList existing;
    for (const QString& name : inNames) {
        const QString path = ArchivePath(inFolder, name);
        if (QFileInfo::exists(path))
            existing << path;
    }
    // Nothing is deleted here: the backup replaces an archive only once the
    // new one is complete.
    return askConfirmation(QStringLiteral("Backup"), existing, inNames, QStringLiteral("to ") + inFolder);
}

bool CProjectManager::askConfirmation(const QString& inWhat, const QStringList& inOverwritten,
                                      const QStringList& inItems, const QString& inLastLine)
{
    // Builds the lines as either the bare verb, or "Overwrite" with the indented overwritten files
    // and "and" plus the verb. The indented items and an optional last line follow. Returns true
    // when the user agrees, or when the settings skip the question, which they can do only while
    // nothing would be overwritten.
    QStringList lines;
    if (inOverwritten.isEmpty()) {
        lines << inWhat;
    } else {
        lines << QStringLiteral("Overwrite");
        for (const QString& overwritten : inOverwritten)
            lines << kIndent + overwritten;
        lines << QStringLiteral("and ") + inWhat;
    }
    for (const QString& item : inItems)
        lines << kIndent + item;
    if (!inLastLine.isEmpty())
        lines << inLastLine;
    const bool existing = !inOverwritten.isEmpty();
    // Only listed names count, not the heading lines. For example, 12 overwritten and 8 items make
    // 20 and use the list dialog, while 19 would not.
    const int lineCount = inOverwritten.size() + inItems.size();

    const QString warning = tr("WARNING: The overwritten files will be erased.");
    const QString noUndo = tr("There is no undo for this operation.");
    if (!existing && CKDASettings().GetSkipBackupRestoreConfirmation())
        return true;
    if (lineCount >= kMaxBoxLines) {
        QString text = tr("Are you sure you want to %1 these projects?").arg(inWhat.toLower());
        if (existing)
            text += QStringLiteral("\n\n") + warning + QStringLiteral("\n") + noUndo;
        return CProjectPrompts::Instance().AskList(mainWindow(), inWhat + QStringLiteral("?"), text, lines, true);
    }
    // The short form adds a blank line and the warning below the list, in one message.
    if (existing)
        lines << QString() << warning << noUndo;
    return CProjectPrompts::Instance().Ask(mainWindow(), inWhat + tr(" project"), lines.join(QLatin1Char('\n')),
                                           tr("OK"));
}

void CProjectManager::RestoreProjects(tToken inToken, const QStringList& inPaths)
{
    if (inPaths.isEmpty() || Record(inToken) == nullptr)
        return;
    const QStringList cardNames = GetProjectEntryList(inToken);
    const QString current = FromCard(GetCurrentProjectName(inToken));
    CProjectPrompts& prompts = CProjectPrompts::Instance();
    const QString title = tr("Restore project");

    QStringList names;
    QStringList overwrite;
    bool currentProject = false;
    for (const QString& path : inPaths) {
        // One invalid name ends the whole restore before any other check.
        const QString name = CProjectRestore::ProjectName(path);
        // Names go to the console: 7-bit only, and never empty.
        if (name.isEmpty() || !CheckI11NChar(name)) {
            prompts.Critical(mainWindow(), title,
                             tr("Can not restore ") + name + tr(" because project name is invalid!"));
            return;
        }
        names << name;
        for (const QString& cardName : cardNames) {
            // Two archives of one project overwrite it once.
            if (name == cardName && !overwrite.contains(name))
                overwrite << name;
            if (name == current)
                currentProject = true;
        }
    }
    if (currentProject) {
        prompts.Inform(mainWindow(), title, tr("Can not restore mixer's current project."));
        return;
    }
    // Protected projects are never overwritten, but a card that is not completely read reports
    // none.
    const QStringList protectedNames = HasProtectedProjects(inToken, names);
    if (!protectedNames.isEmpty()) {
        QString text = tr("Can not overwrite protected project:\n");
        for (const QString& name : protectedNames)
            text += name + QStringLiteral("\n");
        prompts.Inform(mainWindow(), title, text);
        return;
    }
    // A presence of 0 in the card info means no card.
    if (GetCFInfo(inToken).mPresence == 0) {
        prompts.Inform(mainWindow(), title, tr("There is no CF in mixer"));
        return;
    }
    // A console busy with a scan or another transfer would end the restore
    // half-way, or have its own work ended by it.
    if (!isIdle(inToken)) {
        prompts.Inform(mainWindow(), title,
                       tr("The mixer is busy. Please start the restore again when it has finished."));
        return;
    }
    // Confirmed without the lock; idle is checked again once the lock is taken, as for a backup.
    if (!confirmRestore(inPaths, overwrite))
        return;

    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr || record->mStatus != kProjMgrStatus_Idle)
        return;
    PostMainWindowEvent(QStringLiteral("StopMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 0, inToken);
    record->mDeadlineWatched = true;
    record->SetStatus(kProjMgrStatus_Restore);
    // The worker gets the archive paths together with the names already found on the card.
    record->mRestore.RestoreProjects(inToken, inPaths, overwrite);
}

bool CProjectManager::confirmRestore(const QStringList& inPaths, const QStringList& inOverwrite)
{
    // A restore has no closing line. The overwrite list holds project names, while the items are
    // archive paths.
    return askConfirmation(QStringLiteral("Restore"), inOverwrite, inPaths, QString());
}

// ---------------------------------------------------------------------------
// Delete and rename.

void CProjectManager::DeleteProject(tToken inToken, const QString& inName)
{
    if (inName.isEmpty())
        return;
    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr)
        return;
    // During a restore, the name goes straight to the delete worker and the status does not
    // change.
    if (record->mStatus == kProjMgrStatus_Restore) {
        record->mDelete.DeleteProject(inToken, inName);
        return;
    }
    // Any other work would lose its replies to the delete.
    if (record->mStatus != kProjMgrStatus_Idle) {
        informLater(tr("Delete project"), tr("The mixer is busy. Please delete the project when it has finished."));
        return;
    }
    record->SetStatus(kProjMgrStatus_Delete);
    record->mDelete.DeleteProject(inToken, inName);
    // Idle again at once: the reply, seeing the delete before, reads the card.
    record->SetStatus(kProjMgrStatus_Idle);
    // A reply that never comes would leave the deleted project listed.
    ++record->mSingleDeletes;
    // Each single delete adds one pending answer and moves the shared deadline, so two deletes one
    // second apart both wait until kDeleteDeadlineMs after the second.
    record->mSingleDeleteDeadline =
        CPortingTime::MonotonicMicroseconds() + static_cast<uint64_t>(CProjectDelete::kDeleteDeadlineMs) * 1000u;
}

bool CProjectManager::DeleteProjects(tToken inToken, const QStringList& inNames)
{
    if (inNames.isEmpty() || Record(inToken) == nullptr)
        return false;
    // Refusals are shown later through informLater and return false.
    const auto refused = [this]() {
        informLater(tr("Delete project"), tr("The mixer is busy. Please delete the projects when it has finished."));
        return false;
    };
    // Checked twice: once before the question to refuse at once, and again under the lock
    // afterwards. A false from the worker leaves the record idle.
    if (!canStartList(inToken))
        return refused();
    // Asked first, without the lock and without a status: the dialog waits
    // for the user, and replies that come meanwhile must not be taken for
    // the list's.
    if (!CProjectDelete::AskDeleteProjects(inNames))
        return false;
    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr || !canStartList(inToken))
        return refused();
    record->mDeadlineWatched = true;
    record->SetStatus(kProjMgrStatus_Delete);
    if (record->mDelete.DeleteProjects(inToken, inNames))
        return true;
    record->SetIdle();
    return refused();
}

bool CProjectManager::canStartList(tToken inToken)
{
    CPortingLocker locker(mLock);
    // Idle alone is not enough. No single delete may be waiting for its answer, and the delete
    // worker must not be running a list.
    CProjectManagerData* record = Record(inToken);
    // A single delete's answer still to come would be taken for the list's
    // first.
    return record != nullptr && record->mStatus == kProjMgrStatus_Idle && record->mSingleDeletes == 0 &&
           record->mDelete.GetTransferStatus() == kTransferStatus_Idle;
}

void CProjectManager::RenameProject(tToken inToken, const std::string& inOldName, const std::string& inNewName)
{
    CPortingLocker locker(mLock);
    CProjectManagerData* record = Record(inToken);
    if (record == nullptr)
        return;
    // Only from idle. If the worker cannot start the rename, it ends at once with code -2, which
    // still reads the card again and informs the user.
    if (record->mStatus != kProjMgrStatus_Idle) {
        informLater(tr("Rename project"), tr("The mixer is busy. Please rename the project when it has finished."));
        return;
    }
    record->SetStatus(kProjMgrStatus_Rename);
    record->mDeadlineWatched = true;
    if (!record->mRename.RenameProject(inToken, inOldName, inNewName))
        renameEnded(*record, -2);
}

void CProjectManager::renameEnded(CProjectManagerData& ioRecord, int inCode)
{
    // Idle, so that the browsers take clicks again, and the list as the card
    // holds it.
    ioRecord.SetStatus(kProjMgrStatus_Idle);
    ioRecord.mCFRetryCount = 0;
    refreshCFData(ioRecord.mToken);
    informLater(tr("Rename project"), CProjectRename::RefusalText(FromCard(ioRecord.mRename.GetOldName()),
                                                                  FromCard(ioRecord.mRename.GetNewName()), inCode));
}

void CProjectManager::informLater(const QString& inTitle, const QString& inText)
{
    // Queued to this object's thread, so the box opens from the event loop after the current call
    // has returned. The main window is looked up only then, and the title and text are copied into
    // the call.
    QMetaObject::invokeMethod(
        this, [this, inTitle, inText]() { CProjectPrompts::Instance().Inform(mainWindow(), inTitle, inText); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Memo transfers.

bool CProjectManager::isIdle(tToken inToken)
{
    CPortingLocker locker(mLock);
    CProjectManagerData* p = Record(inToken);
    // A missing record counts as busy, so no transfer starts for an unknown token.
    return p != nullptr && p->mStatus == kProjMgrStatus_Idle;
}

int CProjectManager::startMemoTransfer(tToken inToken, bool inWrite, const QString& inCardPath,
                                       const QString& inLocalFile)
{
    CPortingLocker locker(mLock);
    // The record cannot be null once isIdle has returned true. One counter serves every console,
    // and it moves only when the worker starts. With the counter at 5, a started transfer gets 5
    // and the counter becomes 6. A refused transfer returns -1 and leaves the counter at 5.
    if (!isIdle(inToken))
        return -1;
    CProjectManagerData* record = Record(inToken);
    // Ids are taken at the start, so that transfers on two consoles at once
    // never share one.
    const bool started = inWrite ? record->mMemo.StartWrite(*record, mCommandCounter, inCardPath, inLocalFile)
                                 : record->mMemo.StartRead(*record, mCommandCounter, inCardPath, inLocalFile);
    return started ? mCommandCounter++ : -1;
}

int CProjectManager::RequestFileFromMixer(tToken inToken, const QString& inCardPath, const QString& inLocalFile)
{
    return startMemoTransfer(inToken, false, inCardPath, inLocalFile);
}

int CProjectManager::SendFileToMixer(tToken inToken, const QString& inCardPath, const QString& inLocalFile)
{
    return startMemoTransfer(inToken, true, inCardPath, inLocalFile);
}

CProjectMemoTransfer::tResult CProjectManager::GetMemoTransferResult(tToken inToken, int inId, int* outConsoleCode,
                                                                     CProjectMemoTransfer::tOldFile* outOldFile)
{
    CPortingLocker locker(mLock);
    CProjectManagerData* record = FindRecord(inToken);
    // Another transfer took over: what it did to the old file is not known.
    if (outOldFile != nullptr)
        *outOldFile = CProjectMemoTransfer::kOldFile_MaybeDeleted;
    // A record that is gone, or that now holds another id, gives Interrupted and leaves the
    // console code untouched.
    if (record == nullptr || record->mMemo.GetId() != inId)
        return CProjectMemoTransfer::kResult_Interrupted;
    if (outConsoleCode != nullptr)
        *outConsoleCode = record->mMemo.GetConsoleCode();
    if (outOldFile != nullptr)
        *outOldFile = record->mMemo.GetOldFile();
    return record->mMemo.GetResult();
}

// ---------------------------------------------------------------------------
// Where project events go.

QWidget* CProjectManager::mainWindow() const
{
    CApplication* app = CApplication::KDAApp();
    return app != nullptr ? app->GetMainWindow() : nullptr;
}

QObject* CProjectManager::applicationReceiver() const
{
    // A receiver set through SetEventReceivers is used first. Otherwise application events go to
    // the application object and main-window events to the main window.
    return mApplicationReceiver ? mApplicationReceiver.data() : QCoreApplication::instance();
}

QObject* CProjectManager::mainWindowReceiver() const
{
    return mMainWindowReceiver ? mMainWindowReceiver.data() : mainWindow();
}

void CProjectManager::PostApplicationEvent(const QString& inText, int inKind, int inValue, tToken inToken)
{
    // Nothing is posted when there is no receiver. A posted event is handled later on the
    // receiver's thread.
    if (QObject* receiver = applicationReceiver())
        CProjectEvent::Post(receiver, inText, inKind, inValue, inToken);
}

void CProjectManager::PostMainWindowEvent(const QString& inText, int inKind, int inValue, tToken inToken)
{
    if (QObject* receiver = mainWindowReceiver())
        CProjectEvent::Post(receiver, inText, inKind, inValue, inToken);
}

void CProjectManager::SetEventReceivers(QObject* inApplication, QObject* inMainWindow)
{
    CPortingLocker locker(mLock);
    // Either may be null, which falls back to the default receiver.
    mApplicationReceiver = inApplication;
    mMainWindowReceiver = inMainWindow;
}

void CProjectManager::SetCardScanDeadline(unsigned inMs)
{
    CPortingLocker locker(mLock);
    // 0 brings back the default reported by GetCardScanDeadline.
    mCardScanDeadlineMs = inMs;
}

bool CProjectManager::GetDeadline(tToken inToken, uint64_t& outDeadline, unsigned& outMs)
{
    CPortingLocker locker(mLock);
    const CProjectManagerData* record = Record(inToken);
    // False unless the deadline is both armed and watched, the same test PollingEvent uses. Record
    // may create the record here.
    if (record == nullptr || !record->mDeadlineArmed || !record->mDeadlineWatched)
        return false;
    outDeadline = record->mDeadline;
    outMs = record->mDeadlineMs;
    return true;
}

unsigned CProjectManager::GetCardScanDeadline() const
{
    CPortingLocker locker(mLock);
    return mCardScanDeadlineMs != 0 ? mCardScanDeadlineMs : static_cast<unsigned>(kCardScanDeadlineMs);
}
