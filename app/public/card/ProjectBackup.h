#pragma once

#include "ConnectionManager.h"
#include "KOBHeader.h"
#include "ProgressWidget.h"
#include "ProjectEntry.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

class CProjectManagerData;
class CSafeFileWriter;

enum tProjFileTransferStatus : int {
    kTransferStatus_Idle = 0,
    // Exclusive access to the card requested.
    kTransferStatus_WaitAccess = 1,
    // Directory fragments arriving.
    kTransferStatus_Listing = 2,
    // A sub-folder's listing requested.
    kTransferStatus_NextDirectory = 3,
    // Files arriving.
    kTransferStatus_Transfer = 4
};

// Copies projects from one console's card into archives (<folder>/<name>.kob)
// in a host folder. The console sends each file as an archive member, header
// block first; the backup fills members to whole blocks and ends the archive
// with two zero blocks. Each archive is written through CSafeFileWriter, as
// the archive writer's edits are, and replaces the archive only once it is
// complete, flushed and of the size written, so a failed or cancelled backup
// never harms an existing archive and leaves no temporary file.
//
// Owned by the console's project-manager record, which routes the console's
// replies, deadlines and the user's cancel to it and serialises the calls.
class CProjectBackup
{
public:
    CProjectBackup();
    ~CProjectBackup();

    CProjectBackup(const CProjectBackup&) = delete;
    CProjectBackup& operator=(const CProjectBackup&) = delete;

    // GUI thread. Nothing happens while a backup is running.
    void BackupProjects(tToken inToken, const QStringList& inNames, const QString& inFolder);

    // Replies of the console, event-queue thread.
    void ProcessTransferStatus(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessDirectoryReply(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessDirectoryEndReply(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessFilePacket(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessFileEndPacket(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);

    // A missed deadline or a reply with a bad checksum: the request is made
    // again; the fifth in a row ends the backup.
    void HandleCommunicationsError(CProjectManagerData& inRecord);

    // Ends the backup with the message, telling the console; nothing once
    // the backup has ended (the user dismissing an error comes here too).
    void Abort(tToken inToken, const char* inMessage);
    // The progress window's cancel request.
    bool AbortRequested();
    void ResetProgress();

    tProjFileTransferStatus GetTransferStatus() const { return mTransferStatus; }
    // Idle; a backup still running ends through the error end ("Backup
    // error"), so that its temporary file, the card and the metering are
    // released.
    void Reset();

    // The progress window, made by the first backup; null before.
    CProgressWidget* GetProgressWidget() const { return mProgress.data(); }
    const CProjectEntry& GetEntries() const { return mEntries; }

private:
    void StartProject(tToken inToken);
    void RequestNextDirectory(tToken inToken);
    void StartFileTransfer(tToken inToken);
    void RequestFile(tToken inToken);
    // Sends the directory request; false, having ended the backup with a
    // message that names the folder, when no request can carry the path.
    bool RequestDirectory(tToken inToken, const std::string& inPath);
    // Ends the backup when the listing went over one of its limits.
    bool ListingExceeded(tToken inToken);
    // Takes the member bytes of one data packet: the header's size is
    // learnt from its first block. False when the member outgrew it.
    bool TakeMemberBytes(const uint8_t* inData, unsigned inLength);
    void FinishProject(tToken inToken);
    void Complete(tToken inToken);
    void processError(tToken inToken, const std::string& inMessage);
    void HandleCommunicationsError();
    // Counts a miss; at the fifth in a row the backup ends (true).
    bool CountMiss(tToken inToken);
    void ShowProgress(float inPercent, const std::string& inText);
    bool OpenArchive();
    bool WriteArchive(const char* inData, unsigned inLength);
    // Closes the finished archive and moves it to its place.
    bool CommitArchive();
    // The message of a failed open or write (inWhat), followed by the archive
    // and the system's reason.
    std::string ArchiveFailure(const char* inWhat) const;
    // Closes and removes an unfinished archive.
    void DiscardArchive();
    bool IsListing() const;
    bool IsCurrentReply(tToken inToken, unsigned inLength, const unsigned char* inBytes) const;
    tToken TokenOf(unsigned inDeviceId) const;
    void PostProjectEvent(tToken inToken, const char* inText, int inKind, int inValue);
    static void SetMetering(bool inOn);

    CProjectEntry mEntries;
    std::string mProjectPath;
    std::string mFilePath;
    // Where the finished archive goes; the file that replaces it on commit.
    QString mArchivePath;
    std::unique_ptr<CSafeFileWriter> mArchive;
    bool mArchiveNotOpened;
    uint8_t mDirCounter;
    int mWalkIndex;
    int mFileIndex;
    uint64_t mFileBytes;
    // The member's header block as it arrives, and the size it names once
    // whole: the member may hold that much data, padding aside.
    unsigned char mMemberHeader[CKOBHeader::kBlockSize];
    bool mMemberSizeKnown;
    uint64_t mMemberSize;
    QString mFolder;
    uint64_t mBytesExpected;
    uint64_t mBytesWritten;
    QStringList mNames;
    float mProjectBase;
    float mLastPercent;
    float mProjectShare;
    float mFileBase;
    QPointer<CProgressWidget> mProgress;
    std::string mLastText;
    std::string mCopyingText;
    tProjFileTransferStatus mTransferStatus;
    uint8_t mPacketNumber;
    // The last packet of the current file that was written; -1 before the
    // first.
    int mWrittenPacket;
    // Time-out NAKs sent for the current file whose resent packet has not
    // come yet: only such a resend of the packet just written is dropped.
    int mResendsAwaited;
    // The current listing came to its end incomplete: its remaining replies
    // are ignored until the deadline asks for it again.
    bool mListingRejected;
    // Misses in a row: missed deadlines, bad checksums and broken packets.
    // Only a packet with new data (or a new request) clears it.
    int mMissCount;
    tToken mToken;
};
