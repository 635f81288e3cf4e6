#include "ProjectBackup.h"

#include "Application.h"
#include "CardServices.h"
#include "ConnectionManager.h"
#include "KDASettings.h"
#include "KOBHeader.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MIDIUtils.h"
#include "MainWindow.h"
#include "ProgressWidget.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "SafeFileWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstring>

using namespace NKXProtocol;

using NCardServices::Communicator;
using NCardServices::Manager;

namespace {

const unsigned kMaxPackedBytes = 512;
const unsigned kDirectoryDeadlineMs = 500;
const unsigned kPacketDeadlineMs = 100;
const unsigned kResendDeadlineMs = 500;
const int kMaxMisses = 5;
const float kFirstProjectBase = 10.0f;
const float kNothingShown = 1234.0f;

const char* const kCommunicationsError = "Communications error.  Check connection with mixer.";
const char* const kWriteError = "Can not write data into file!";
const char* const kInvalidFile = "Invalid file";
const char* const kInvalidName = "Backup error: Invalid project name";

const char* const kErrorPrefix = "Backup error: ";

std::string StatusMessage(uint8_t inCode)
{
    if (inCode == kCodeUnexpected)
        return "Received enexpected message";
    const char* text = StatusCodeText(inCode);
    return std::string(kErrorPrefix) + (text != nullptr ? text : "unknown error!!");
}

// Why no request can carry the card path, or null when one can.
const char* UnrequestablePath(const std::string& inPath)
{
    if (inPath.size() > kMaxTextLength)
        return "its path is longer than 255 bytes";
    for (char c : inPath) {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (byte == 0 || byte > 0x7F)
            return "its name holds characters that can not be sent to the mixer";
    }
    return nullptr;
}

std::string CanNotRequest(const std::string& inPath, const char* inReason)
{
    // Shown as far as it can be: a NUL would end the message.
    std::string shown = inPath;
    for (char& c : shown) {
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E)
            c = '?';
    }
    return std::string(kErrorPrefix) + "can not ask for \"" + shown + "\": " + inReason + ".";
}

// Only the entries "." and ".." are not folders of their own.
bool IsDotEntry(const std::string& inPath)
{
    const std::string::size_type slash = inPath.rfind('/');
    const std::string name = slash == std::string::npos ? inPath : inPath.substr(slash + 1);
    return name == "." || name == "..";
}

} // namespace

CProjectBackup::CProjectBackup()
    : mArchiveNotOpened(false)
    , mDirCounter(0)
    , mWalkIndex(0)
    , mFileIndex(0)
    , mFileBytes(0)
    , mMemberHeader()
    , mMemberSizeKnown(false)
    , mMemberSize(0)
    , mBytesExpected(0)
    , mBytesWritten(0)
    , mProjectBase(0)
    , mLastPercent(kNothingShown)
    , mProjectShare(0)
    , mFileBase(0)
    , mTransferStatus(kTransferStatus_Idle)
    , mPacketNumber(0)
    , mWrittenPacket(-1)
    , mResendsAwaited(0)
    , mListingRejected(false)
    , mMissCount(0)
    , mToken(kNoToken)
{
}

CProjectBackup::~CProjectBackup()
{
    DiscardArchive();
    delete mProgress.data();
}

void CProjectBackup::PostProjectEvent(tToken inToken, const char* inText, int inKind, int inValue)
{
    Manager().PostMainWindowEvent(QString::fromLatin1(inText), inKind, inValue, inToken);
}

void CProjectBackup::SetMetering(bool inOn)
{
    NCardServices::SetMetering(inOn);
}

void CProjectBackup::BackupProjects(tToken inToken, const QStringList& inNames, const QString& inFolder)
{
    if (mTransferStatus != kTransferStatus_Idle || inNames.isEmpty())
        return;

    SetMetering(false);
    mTransferStatus = kTransferStatus_WaitAccess;
    mToken = inToken;
    if (mProgress.isNull()) {
        CApplication* app = CApplication::KDAApp();
        mProgress = new CProgressWidget(app != nullptr ? app->GetMainWindow() : nullptr, false);
    }
    mProgress->SetAutoClose(CKDASettings().GetHideProgress());
    mProgress->SetErrorOut(false);

    mFolder = inFolder;
    mNames = inNames;
    mProjectBase = kFirstProjectBase;
    mProjectShare = (100.0f - kFirstProjectBase) / static_cast<float>(inNames.size());
    mMissCount = 0;

    mLastPercent = kNothingShown;
    mLastText.clear();
    // Shown first: that clears a cancel request left from the last operation.
    mProgress->SetActive(true);
    mProgress->ResetAll();
    mProgress->SetPercent(0.0f);
    mProgress->SetButtonText(CProgressWidget::kDefaultCancelButtonLabel);
    mProgress->SetTitle("Backup Project");
    mProgress->SetText("Requesting Project information");

    Communicator().RequestExclusiveAccess(inToken, kAccessTake);
    // A lost answer is asked for again rather than waited for forever.
    Manager().StartTimer(inToken, kResendDeadlineMs);
}

void CProjectBackup::StartProject(tToken inToken)
{
    mDirCounter = 0;
    mWalkIndex = 0;
    mFileIndex = 0;
    mMissCount = 0;
    mTransferStatus = kTransferStatus_Listing;

    const QString name = mNames.first();
    // The name becomes a file in the folder and a card path: it may name
    // nothing else.
    if (!CProjectManager::IsValidHostFileName(name) || !CProjectManager::CheckI11NChar(name)) {
        processError(inToken, kInvalidName);
        return;
    }
    if (!Manager().GetProjectEntryList(inToken).contains(name)) {
        processError(inToken, StatusMessage(kCodeFileNotFound));
        return;
    }

    const tMixerModel model = CConnectionManager::Instance().GetMixerModel(inToken);
    if (model != kMixerModel_KX1600 && model != kMixerModel_KX2400) {
        processError(inToken, StatusMessage(0xFF));
        return;
    }

    mArchivePath = CProjectManager::ArchivePath(mFolder, name);
    mProjectPath = std::string("/") + NKXUtils::kMixerDirNames[model - kMixerModel_KX1600] + "/" +
                   NKXUtils::kBankDirBaseStr + "001/" + name.toStdString();

    mCopyingText = "Copying " + name.toStdString();
    mEntries.Clear();
    mEntries.SetRootPath(mProjectPath);
    RequestDirectory(inToken, mProjectPath);
}

bool CProjectBackup::RequestDirectory(tToken inToken, const std::string& inPath)
{
    if (const char* reason = UnrequestablePath(inPath)) {
        processError(inToken, CanNotRequest(inPath, reason));
        return false;
    }
    mDirCounter = 0;
    mListingRejected = false;
    Communicator().RequestDirectory(inToken, inPath);
    Manager().StartTimer(inToken, kDirectoryDeadlineMs);
    return true;
}

bool CProjectBackup::ListingExceeded(tToken inToken)
{
    const char* what = nullptr;
    switch (mEntries.GetExceededLimit()) {
    case CProjectEntry::kLimit_None:
        return false;
    case CProjectEntry::kLimit_ListingSize:
        what = "a folder's listing is larger than 4 MB";
        break;
    case CProjectEntry::kLimit_PathLength:
        what = "a path on the card is longer than 255 bytes";
        break;
    case CProjectEntry::kLimit_EntryCount:
        what = "the project has more than 65536 files and folders";
        break;
    }
    processError(inToken, std::string(kErrorPrefix) + "the mixer's listing of " + mNames.first().toStdString() +
                              " can not be read: " + what + ".");
    return true;
}

bool CProjectBackup::IsCurrentReply(tToken inToken, unsigned inLength, const unsigned char* inBytes) const
{
    return inLength >= 9 && inBytes[6] == Communicator().GetStorageReqToken(inToken);
}

void CProjectBackup::ProcessTransferStatus(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || inLength < 11)
        return;
    const uint8_t code = inBytes[8];
    switch (mTransferStatus) {
    case kTransferStatus_WaitAccess:
        if (code == kCodeOK) {
            StartProject(token);
        } else if (code == kCodeBusy) {
            // The console will have us wait; the user can still cancel.
            Manager().StopTimer(token);
        } else {
            processError(token, StatusMessage(code));
        }
        break;
    case kTransferStatus_Listing:
    case kTransferStatus_NextDirectory:
    case kTransferStatus_Transfer:
        // A refused directory request would otherwise leave the backup
        // waiting for a listing that never comes.
        if (!IsCurrentReply(token, inLength, inBytes) || code == kCodeOK || code == kCodeBusy)
            return;
        processError(token, StatusMessage(code));
        break;
    case kTransferStatus_Idle:
        break;
    }
}

void CProjectBackup::ProcessDirectoryReply(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || !IsListing() || mListingRejected)
        return;
    Manager().StartTimer(token, kDirectoryDeadlineMs);
    if (inLength < 10 || !IsCurrentReply(token, inLength, inBytes))
        return;
    const uint8_t counter = inBytes[7];
    if (counter != mDirCounter) {
        Communicator().SendAckNak(token, counter, kCodeUnexpected, "Dir counter unmatched");
        mTransferStatus = kTransferStatus_Idle;
        processError(token, "Directory reply counter unmatched error");
        return;
    }
    mTransferStatus = kTransferStatus_Listing;
    mDirCounter = static_cast<uint8_t>((mDirCounter + 1) & 0x7F);

    std::string fragment;
    fragment.reserve(inLength - 10);
    for (unsigned i = 8; i + 2 < inLength; ++i) {
        const char c = static_cast<char>(inBytes[i]);
        if (c == '\n')
            continue;
        fragment += c == '\\' ? '_' : c;
    }
    mEntries.AddString(fragment);
    ListingExceeded(token);
}

void CProjectBackup::ProcessDirectoryEndReply(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || !IsListing() || mListingRejected || !IsCurrentReply(token, inLength, inBytes))
        return;
    // The project's listing names the folder itself first. An incomplete
    // listing is asked for again when its deadline passes, as a lost one is;
    // asking at once could repeat the request for ever.
    const bool completed = mEntries.XMLCompleted();
    if (ListingExceeded(token))
        return;
    if (!completed || mEntries.NumOfEntry() == 0) {
        mListingRejected = true;
        mEntries.CleanString();
        Manager().StartTimer(token, kDirectoryDeadlineMs);
        return;
    }
    mMissCount = 0;
    ++mWalkIndex;
    if (mWalkIndex < mEntries.NumOfEntry()) {
        mTransferStatus = kTransferStatus_NextDirectory;
        mEntries.CleanString();
        RequestNextDirectory(token);
    } else {
        mEntries.PushProjectEntry();
        StartFileTransfer(token);
    }
}

void CProjectBackup::RequestNextDirectory(tToken inToken)
{
    const std::string projectFolder = mProjectPath + "/";
    for (; mWalkIndex < mEntries.NumOfEntry(); ++mWalkIndex) {
        const std::string path = mEntries.GetNthPathName(mWalkIndex);
        if (!mEntries.IsDirectory(mWalkIndex) || path == mProjectPath || path == projectFolder || IsDotEntry(path))
            continue;
        RequestDirectory(inToken, path);
        return;
    }
    mEntries.PushProjectEntry();
    StartFileTransfer(inToken);
}

void CProjectBackup::StartFileTransfer(tToken inToken)
{
    mTransferStatus = kTransferStatus_Transfer;
    mFileIndex = 0;
    mBytesExpected = 0;
    for (int i = 0; i < mEntries.NumOfEntry(); ++i)
        mBytesExpected += mEntries.GetNthTransferSize(i);
    mBytesWritten = 0;
    mArchiveNotOpened = true;
    ShowProgress(mProjectBase, "Transferring");
    mFileBase = mProjectBase;
    RequestFile(inToken);
}

void CProjectBackup::RequestFile(tToken inToken)
{
    mFileBytes = 0;
    mMemberSizeKnown = false;
    mMemberSize = 0;
    mWrittenPacket = -1;
    mResendsAwaited = 0;
    mFilePath = mEntries.GetNthPathName(mFileIndex);
    // A request that cannot be sent would only end in a time-out, which
    // blames the cable.
    if (const char* reason = UnrequestablePath(mFilePath)) {
        processError(inToken, CanNotRequest(mFilePath, reason));
        return;
    }
    Communicator().RequestFile(inToken, mFilePath);
    mMissCount = 0;
    Manager().StartTimer(inToken, kPacketDeadlineMs);
}

bool CProjectBackup::TakeMemberBytes(const uint8_t* inData, unsigned inLength)
{
    if (mFileBytes < CKOBHeader::kBlockSize) {
        const unsigned copied =
            static_cast<unsigned>(std::min<uint64_t>(inLength, CKOBHeader::kBlockSize - mFileBytes));
        std::memcpy(mMemberHeader + mFileBytes, inData, copied);
        if (mFileBytes + copied == CKOBHeader::kBlockSize) {
            mMemberSize = CKOBHeader(mMemberHeader).GetFileSize();
            mMemberSizeKnown = true;
        }
    }
    mFileBytes += inLength;
    return !mMemberSizeKnown || mFileBytes <= CKOBHeader::kBlockSize + mMemberSize;
}

void CProjectBackup::ProcessFilePacket(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken)
        return;
    if (AbortRequested()) {
        Abort(token, kCanceledText);
        Manager().CancelTransfer(token);
        return;
    }
    if (mTransferStatus != kTransferStatus_Transfer) {
        Communicator().SendAckNak(token, 0, kCodeUnexpected, "unexpected message");
        processError(token, "Backup error");
        return;
    }
    if (inLength < 10 || !IsCurrentReply(token, inLength, inBytes))
        return;

    const uint8_t packet = inBytes[7];
    const uint32_t packed = inLength >= 15 ? CMIDIUtils::UnpackUint32(inBytes + 8) : 0;
    if (inLength < 15 || inLength != packed + 15 || packed > kMaxPackedBytes) {
        // Counted as a miss, so that a console that only ever sends broken
        // packets ends the backup instead of keeping it going.
        if (CountMiss(token))
            return;
        Communicator().SendAckNak(token, packet, kCodeNak, "short packet");
        mPacketNumber = packet;
        Manager().StartTimer(token, kPacketDeadlineMs);
        return;
    }
    if (mResendsAwaited > 0 && static_cast<int>(packet) == mWrittenPacket) {
        // Sent again for a time-out NAK that crossed it: already written.
        // Numbers are not compared otherwise: the console owns them. It
        // brings nothing new, so it leaves the missed deadlines as they are:
        // a console that answers one message at a time works through a NAK
        // for every miss, and its resends would otherwise keep the backup
        // going for good without moving it on.
        --mResendsAwaited;
        Communicator().SendAckNak(token, packet, kCodeOK, "no error");
        return;
    }
    // New data: the console is moving on.
    mMissCount = 0;

    uint8_t data[kMaxPackedBytes];
    int length = 0;
    if (packed > 0) {
        length =
            CMIDIUtils::Convert7BitTo8Bit(inBytes + 13, data, static_cast<int>(packed), static_cast<int>(sizeof(data)));
        if (length < 0)
            length = 0;
    }

    if (mArchiveNotOpened) {
        mArchiveNotOpened = false;
        // Opened means it exists; asking the file system for every packet
        // would cost more than the write.
        if (!OpenArchive()) {
            processError(token, ArchiveFailure(kInvalidFile));
            return;
        }
    }
    if (!mArchive || !mArchive->IsOpen()) {
        processError(token, ArchiveFailure(kInvalidFile));
        return;
    }
    if (!TakeMemberBytes(data, static_cast<unsigned>(length))) {
        // The rest of the archive would shift.
        const std::string message =
            std::string(kErrorPrefix) + "\"" + mFilePath + "\" arrived longer than its header says.";
        Abort(token, message.c_str());
        return;
    }
    if (!WriteArchive(reinterpret_cast<const char*>(data), static_cast<unsigned>(length))) {
        Communicator().SendAckNak(token, packet, kCodeWriteFailed, "Can't write data");
        processError(token, ArchiveFailure(kWriteError));
        return;
    }
    mBytesWritten += static_cast<uint64_t>(length);

    // The console waits for the acknowledgement: it goes first.
    Communicator().SendAckNak(token, packet, kCodeOK, "no error");
    mPacketNumber = packet;
    mWrittenPacket = packet;
    Manager().StartTimer(token, kPacketDeadlineMs);
    const float done =
        mBytesExpected > 0
            ? static_cast<float>(static_cast<double>(mBytesWritten) / static_cast<double>(mBytesExpected))
            : 0.0f;
    ShowProgress(done * mProjectShare + mFileBase, mCopyingText);
}

void CProjectBackup::ProcessFileEndPacket(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || inLength < 10)
        return;
    Communicator().SendAckNak(token, inBytes[7], kCodeOK, "no error");
    // Outside a transfer it is stray.
    if (mTransferStatus != kTransferStatus_Transfer || !IsCurrentReply(token, inLength, inBytes))
        return;
    // Every member has its header block, so an end before any data belongs
    // to the file before (a repeated end): nothing new, the missed deadlines
    // stay counted.
    if (mWrittenPacket < 0)
        return;
    // A member cut short would shift every member after it.
    if (!mMemberSizeKnown || mFileBytes != CKOBHeader::kBlockSize + mMemberSize) {
        processError(token, std::string(kErrorPrefix) + "\"" + mFilePath + "\" arrived shorter than its header says.");
        return;
    }

    const uint64_t rest = mFileBytes % CKOBHeader::kBlockSize;
    if (rest != 0) {
        static const char kZeros[CKOBHeader::kBlockSize] = {};
        if (!WriteArchive(kZeros, static_cast<unsigned>(CKOBHeader::kBlockSize - rest))) {
            processError(token, ArchiveFailure(kWriteError));
            return;
        }
    }
    ++mFileIndex;
    if (mFileIndex < mEntries.NumOfEntry())
        RequestFile(token);
    else
        FinishProject(token);
}

void CProjectBackup::FinishProject(tToken inToken)
{
    static const char kZeros[2 * CKOBHeader::kBlockSize] = {};
    if (!WriteArchive(kZeros, sizeof(kZeros)) || !CommitArchive()) {
        processError(inToken, ArchiveFailure(kWriteError));
        return;
    }
    mNames.removeFirst();
    if (!mNames.isEmpty()) {
        mProjectBase += mProjectShare;
        mFileBase = mProjectBase;
        StartProject(inToken);
        return;
    }
    Complete(inToken);
}

void CProjectBackup::Complete(tToken inToken)
{
    mProgress->SetButtonText("OK");
    ShowProgress(100.0f, "Backup Project completed.");
    mTransferStatus = kTransferStatus_Idle;
    PostProjectEvent(inToken, "Backupdone", CProjectEvent::kProjectEvent_HostListChanged, 0);
    PostProjectEvent(inToken, "RestartMTCInput", CProjectEvent::kProjectEvent_StopMTCInput, 1);
    SetMetering(true);
    Communicator().RequestExclusiveAccess(inToken, kAccessRelease);
    Manager().SetProjectManagerIdle(inToken);
}

bool CProjectBackup::CountMiss(tToken inToken)
{
    if (++mMissCount < kMaxMisses)
        return false;
    mMissCount = 0;
    Communicator().SendAckNak(inToken, 0, kCodeTimeout, "Timeout");
    Abort(inToken, kCommunicationsError);
    Manager().CancelTransfer(inToken);
    return true;
}

void CProjectBackup::HandleCommunicationsError(CProjectManagerData&)
{
    HandleCommunicationsError();
}

void CProjectBackup::HandleCommunicationsError()
{
    const tToken token = mToken;
    switch (mTransferStatus) {
    case kTransferStatus_Listing:
    case kTransferStatus_NextDirectory:
        if (CountMiss(token))
            return;
        mEntries.CleanString();
        mDirCounter = 0;
        mListingRejected = false;
        Communicator().ResendDirectoryRequest(token);
        Manager().StartTimer(token, kDirectoryDeadlineMs);
        break;
    case kTransferStatus_Transfer:
        if (CountMiss(token))
            return;
        Communicator().SendAckNak(token, mPacketNumber, kCodeNak, "no error");
        // Answered by the console's last packet: possibly one already
        // written, or the file's first still on its way, which the answer
        // would repeat.
        ++mResendsAwaited;
        Manager().StartTimer(token, kPacketDeadlineMs);
        break;
    case kTransferStatus_WaitAccess:
        if (CountMiss(token))
            return;
        Communicator().OutputPrevBuf(token);
        Manager().StartTimer(token, kResendDeadlineMs);
        break;
    case kTransferStatus_Idle:
        // Ended already: nothing to ask again.
        break;
    }
}

void CProjectBackup::Abort(tToken inToken, const char* inMessage)
{
    // A second end (the window dismissed after an error) has nothing left to
    // tell or clean up.
    if (mTransferStatus == kTransferStatus_Idle)
        return;
    mTransferStatus = kTransferStatus_Idle;
    Communicator().SendAckNak(inToken, 0, kCodeCancelled, "Abort");
    processError(inToken, inMessage);
}

void CProjectBackup::processError(tToken inToken, const std::string& inMessage)
{
    if (!mProgress.isNull()) {
        mProgress->SetErrorOut(true);
        mProgress->SetText(inMessage.c_str(), true);
        mProgress->SetButtonText("OK");
    }
    mLastText = inMessage;
    DiscardArchive();
    Manager().StopTimer(inToken);
    PostProjectEvent(inToken, "RestartMTCInput", CProjectEvent::kProjectEvent_StopMTCInput, 1);
    SetMetering(true);
    Communicator().RequestExclusiveAccess(inToken, kAccessRelease);
    mTransferStatus = kTransferStatus_Idle;
    mArchiveNotOpened = false;
    mListingRejected = false;
    mNames.clear();
    // Every end frees the console, whatever the window shows: a user who
    // dismisses it at 100 % requests no abort.
    Manager().CancelTransfer(inToken);
    PostProjectEvent(inToken, "Backupdone", CProjectEvent::kProjectEvent_HostListChanged, 0);
}

bool CProjectBackup::AbortRequested()
{
    return !mProgress.isNull() && mProgress->AbortRequested();
}

void CProjectBackup::ResetProgress()
{
    if (!mProgress.isNull())
        mProgress->ResetAll();
    mLastPercent = kNothingShown;
    mLastText.clear();
}

void CProjectBackup::Reset()
{
    if (mTransferStatus != kTransferStatus_Idle)
        processError(mToken, "Backup error");
    mTransferStatus = kTransferStatus_Idle;
}

void CProjectBackup::ShowProgress(float inPercent, const std::string& inText)
{
    if (mProgress.isNull())
        return;
    if (mProgress->AbortRequested()) {
        mLastText.clear();
        mLastPercent = kNothingShown;
        return;
    }
    if (inText != mLastText) {
        mLastText = inText;
        mProgress->SetText(inText.c_str());
    }
    if (inPercent != mLastPercent) {
        mLastPercent = inPercent;
        mProgress->SetPercent(inPercent);
    }
}

bool CProjectBackup::OpenArchive()
{
    // Made exclusively beside the archive; replaces it only on commit.
    // A writer that failed to open keeps the reason for the message.
    mArchive.reset(new CSafeFileWriter(QFile::encodeName(mArchivePath).toStdString()));
    return mArchive->Open();
}

bool CProjectBackup::WriteArchive(const char* inData, unsigned inLength)
{
    if (!mArchive || !mArchive->IsOpen())
        return false;
    return mArchive->Write(inData, inLength);
}

bool CProjectBackup::CommitArchive()
{
    // A failed commit has removed what it wrote; the writer keeps the reason
    // for the message.
    if (!mArchive || !mArchive->Commit())
        return false;
    mArchive.reset();
    return true;
}

std::string CProjectBackup::ArchiveFailure(const char* inWhat) const
{
    std::string text = inWhat;
    if (mArchive && !mArchive->GetError().empty())
        text += " " + mArchivePath.toStdString() + ": " + mArchive->GetError();
    return text;
}

void CProjectBackup::DiscardArchive()
{
    // Without a commit the writer removes what it wrote.
    mArchive.reset();
}

bool CProjectBackup::IsListing() const
{
    return mTransferStatus == kTransferStatus_Listing || mTransferStatus == kTransferStatus_NextDirectory;
}

tToken CProjectBackup::TokenOf(unsigned inDeviceId) const
{
    return CConnectionManager::Instance().GetTokenFromInputDevId(inDeviceId);
}
