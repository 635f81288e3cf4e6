#pragma once

#include "ConnectionManager.h"
#include "KOBArchiveWalk.h"
#include "KOBHeader.h"
#include "ProgressWidget.h"
#include "ProjectBackup.h"
#include "StorageKOBFile.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// Sends project archives (".kob") from the host to one console's card, one
// after another, each as one file transfer. A project of the same name that
// the user agreed to overwrite is deleted first. An archive whose project
// folder is not named as the file, or whose paths carry a cascade folder, is
// sent as a temporary copy with rewritten member headers, so that the project
// arrives under the archive's file name.
//
// Nothing is deleted on the card but the project an archive replaces, and,
// when a restore is cut short, the project whose transfer had started and
// not finished.
//
// Owned by the console's project-manager record, which routes the console's
// replies, the deadline and the user's cancel to it and serialises the calls.
class CProjectRestore
{
public:
    // Transfer states beyond the backup's (0 idle, 1 waiting for access,
    // 4 sending a file).
    enum : int {
        kTransferStatus_BetweenProjects = 5,
        kTransferStatus_AllSent = 6,
        kTransferStatus_Deleting = 7,
        kTransferStatus_WaitProjectAdded = 8
    };
    enum : unsigned {
        kAccessDeadlineMs = 500,
        kPacketDeadlineMs = 500,
        kDeleteDeadlineMs = 180000,
        kBusyDeadlineMs = 5000,
        // After the end of a file: the console files the project and tells
        // that it added it.
        kEndOfFileDeadlineMs = 30000
    };
    enum : unsigned { kPieceSize = 256 };
    // NAKs answered by sending the last frame again, per frame.
    enum : int { kMaxResends = 5 };
    static constexpr const char* kTempKOBFileName = "_t_e_m_p_KOB_";

    CProjectRestore();
    ~CProjectRestore();

    CProjectRestore(const CProjectRestore&) = delete;
    CProjectRestore& operator=(const CProjectRestore&) = delete;

    // GUI thread, with the manager's status at restore. inPaths are ".kob"
    // files; inOverwrite the names among them that are on the card, in the
    // archives' order. Every archive is checked first: a damaged one ends
    // the restore before anything is asked of the console.
    void RestoreProjects(tToken inToken, const QStringList& inPaths, const QStringList& inOverwrite);

    // Replies of the console while the manager's status is restore
    // (event-queue thread): the file send acknowledgement ('R') and the
    // status replies ('S', 'T').
    void ProcessFileSendAck(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessTransferStatus(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    // The console's notice that its project list changed: while waiting for
    // it between archives, and after the last.
    void processProjectAdd(tToken inToken);
    void RestoreDone(tToken inToken);

    // Ends the restore with the message and tells the console (code 11);
    // the project of an unfinished transfer is deleted on the card. Nothing
    // once the restore has ended.
    void Abort(tToken inToken, const char* inMessage);
    // Ends a running restore with "Restore error" (the console refused it).
    void Reset(tToken inToken);
    // The progress window's cancel request.
    bool AbortRequested();

    tProjFileTransferStatus GetTransferStatus() const { return mTransferStatus; }
    // The progress window, made by the first restore; null before.
    CProgressWidget* GetProgressWidget() const { return mProgress.data(); }

    // Whether the archive can be restored: every tar reader reads it alike
    // up to its end, and every member, as it will be sent (the archive
    // itself or its copy), is a file or folder in the project of the
    // archive's name with a path a header holds. outWhy says what is wrong.
    static bool CheckArchive(const QString& inPath, std::string& outWhy);
    // Writes at inCopyPath the copy of the archive that goes to the console
    // under the project name inName: the members judged, each with a header
    // in the console's form, renamed into that project, the data copied in
    // pieces. False with the reason, and nothing at inCopyPath but what was
    // there, when it can not be written.
    static bool WriteRenamedCopy(const QString& inArchive, const QString& inName, const QString& inCopyPath,
                                 std::string& outWhy);
    // The project name an archive restores to: its file name without ".kob"
    // (any case).
    static QString ProjectName(const QString& inPath);

private:
    // The archive's members and whether it goes as a copy; false, with the
    // reason, when it can not be restored under inName.
    static bool PlanArchive(QIODevice& ioArchive, const QString& inName,
                            std::vector<CKOBArchiveWalk::stMember>& outMembers, bool& outNeedsCopy,
                            std::string& outWhy);
    // A member's path as the copy sends it.
    static std::string SentPath(const CKOBArchiveWalk::stMember& inMember, const stKOBProjectPath& inPath,
                                const std::string& inName);
    // The copy of the judged members, read from the judged file; out of
    // memory is one more failure.
    static bool CopyJudged(QIODevice& ioSource, const std::vector<CKOBArchiveWalk::stMember>& inMembers,
                           const QString& inName, const QString& inCopyPath, std::string& outWhy);
    static bool WriteCopy(QIODevice& ioSource, const std::vector<CKOBArchiveWalk::stMember>& inMembers,
                          const QString& inName, const QString& inCopyPath, std::string& outWhy);
    static std::string NotValidMessage(const QString& inPath, const std::string& inWhy);
    void NextProject(tToken inToken);
    // Settles the file to send, the archive or its copy, and opens it;
    // false after an error end.
    bool PrepareSend(tToken inToken, const QString& inPath, const QString& inName);
    // Asks the console to take the file settled for the current archive.
    void RequestSend(tToken inToken);
    // Makes the temporary copy with the project renamed, from the members
    // judged on the open archive; false after an error end.
    bool MakeTempCopy(tToken inToken, const QString& inPath, const std::vector<CKOBArchiveWalk::stMember>& inMembers,
                      const QString& inName);
    void SendPiece(tToken inToken);
    void HandlePacketStatus(tToken inToken, uint8_t inPacket, uint8_t inCode);
    void Complete(tToken inToken);
    // The error end; inIdleManager: the manager's status goes idle here (an
    // Abort leaves that to the manager).
    void processError(tToken inToken, const char* inMessage, bool inIdleManager);
    void ShowProgress(float inPercent, const std::string& inText);
    void DiscardTempCopy();
    // The manager's deadline, remembered so that the console's messages can
    // set it again.
    void ArmDeadline(tToken inToken, unsigned inMs);
    void StopDeadline(tToken inToken);
    void RearmDeadline(tToken inToken);
    void SetState(int inState) { mTransferStatus = static_cast<tProjFileTransferStatus>(inState); }
    bool InState(int inState) const { return static_cast<int>(mTransferStatus) == inState; }
    tToken TokenOf(unsigned inDeviceId) const;

    tProjFileTransferStatus mTransferStatus;
    QPointer<CProgressWidget> mProgress;
    std::string mText;
    std::string mLastText;
    float mLastPercent;
    float mProgressBase;
    // The archives still to restore; the first is the current one.
    QStringList mPending;
    int mArchiveCount;
    QStringList mOverwrite;
    // The file being sent: the archive or its temporary copy.
    QString mSendPath;
    // Its size and time when it was settled: it must not change until sent.
    uint64_t mFileSize;
    QDateTime mFileTime;
    uint64_t mPacketsSent;
    uint8_t mPacketNumber;
    bool mIsTempCopy;
    bool mAwaitProjectAdded;
    // The current archive's transfer has started (its file send request
    // went out) and has not been confirmed complete.
    bool mTransferStarted;
    // The project the current transfer writes.
    QString mCurrentName;
    // A project whose delete was asked for to replace it, not yet restored,
    // and the archive that holds it: an error end then says so. Confirmed:
    // the console reported the delete.
    QString mRemovedName;
    QString mRemovedArchive;
    bool mRemovedConfirmed;
    unsigned mDeadlineMs; // the deadline armed last, 0 when stopped
    // Frames sent again for NAKs since the deadline was armed.
    int mResends;
    CStorageKOBFile mSourceFile;
    CStorageKOBFile mTempFile;
    char mPiece[kPieceSize];
    uint8_t mPacked[2 * kPieceSize];
    tToken mToken;
};
