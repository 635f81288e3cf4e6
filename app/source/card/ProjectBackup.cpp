#include "ProjectBackup.h"

#include "Application.h"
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

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace NKXProtocol;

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
const char* const kInvalidName = "Backup error: Invalid project name";

CKXCommunicator& Communicator()
{
    return CConnectionManager::Instance().GetKXCommunicator();
}

CProjectManager& Manager()
{
    return CProjectManager::Instance();
}

const char* StatusMessage(uint8_t inCode)
{
    switch (static_cast<int8_t>(inCode)) {
    case 1:
        return "Backup error: NAK from mixer";
    case 3:
        return "Backup error: File not found";
    case 4:
        return "Received enexpected message";
    case 5:
        return "Backup error: Media full!";
    case 6:
        return "Backup error: Can not resend";
    case 7:
        return "Backup error: General error";
    case 8:
        return "Backup error: RCV timeout";
    case 9:
        return "Backup error: malformed message";
    case 10:
        return "Backup error: Out of memory";
    case 11:
        return "Backup error: Cancelled";
    case 12:
        return "Backup error: Failed";
    case 127:
        return "Backup error: Game over!!";
    default:
        return "Backup error: unknown error!!";
    }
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
    : mArchiveNotOpened(false), mDirCounter(0), mWalkIndex(0), mFileIndex(0), mFileBytes(0),
      mBytesExpected(0), mBytesWritten(0), mArchiveBytes(0), mProjectBase(0), mLastPercent(kNothingShown),
      mProjectShare(0), mFileBase(0), mTransferStatus(kTransferStatus_Idle), mPacketNumber(0),
      mWrittenPacket(-1), mMissCount(0), mToken(kNoToken)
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
    if (CApplication* app = CApplication::KDAApp())
        app->SendMeterControl(inOn);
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

    if (QWidget* parent = mProgress->parentWidget()) {
        const QRect frame = parent->frameGeometry();
        mProgress->move(frame.center() - mProgress->rect().center());
    }
    mLastPercent = kNothingShown;
    mLastText.clear();
    // Shown first: that clears a cancel request left from the last operation.
    mProgress->SetActive(true);
    mProgress->ResetAll();
    mProgress->SetPercent(0.0f);
    mProgress->SetButtonText(CProgressWidget::kDefaultCancelButtonLabel);
    mProgress->SetTitle("Backup Project");
    mProgress->SetText("Requesting Project information");

    Communicator().RequestExclusiveAccess(inToken, 1);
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
        processError(inToken, StatusMessage(3));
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
    Communicator().RequestDirectory(inToken, mProjectPath);
    Manager().StartTimer(inToken, kDirectoryDeadlineMs);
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
    if (token == kNoToken || !IsListing())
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
    mMissCount = 0;

    std::string fragment;
    fragment.reserve(inLength - 10);
    for (unsigned i = 8; i + 2 < inLength; ++i) {
        const char c = static_cast<char>(inBytes[i]);
        if (c == '\n')
            continue;
        fragment += c == '\\' ? '_' : c;
    }
    mEntries.AddString(fragment);
}

void CProjectBackup::ProcessDirectoryEndReply(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || !IsListing() || !IsCurrentReply(token, inLength, inBytes))
        return;
    // The project's listing names the folder itself first.
    if (!mEntries.XMLCompleted() || mEntries.NumOfEntry() == 0) {
        HandleCommunicationsError();
        return;
    }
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
        mDirCounter = 0;
        Communicator().RequestDirectory(inToken, path);
        Manager().StartTimer(inToken, kDirectoryDeadlineMs);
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
    mWrittenPacket = -1;
    mFilePath = mEntries.GetNthPathName(mFileIndex);
    Communicator().RequestFile(inToken, mFilePath);
    mMissCount = 0;
    Manager().StartTimer(inToken, kPacketDeadlineMs);
}

void CProjectBackup::ProcessFilePacket(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken)
        return;
    if (AbortRequested()) {
        Abort(token, "Canceled Project Backup");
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
    if (static_cast<int>(packet) == mWrittenPacket) {
        // Sent again after a resend request that crossed it: already written.
        Communicator().SendAckNak(token, packet, kCodeOK, "no error");
        return;
    }

    uint8_t data[kMaxPackedBytes];
    int length = 0;
    if (packed > 0) {
        length = CMIDIUtils::Convert7BitTo8Bit(inBytes + 13, data, static_cast<int>(packed),
                                               static_cast<int>(sizeof(data)));
        if (length < 0)
            length = 0;
    }

    if (mArchiveNotOpened) {
        mArchiveNotOpened = false;
        // Opened means it exists; asking the file system for every packet
        // would cost more than the write.
        if (!OpenArchive() || !mArchive.IsValid()) {
            processError(token, "Invalid file");
            return;
        }
    }
    if (!mArchive.isOpen()) {
        processError(token, "Invalid file");
        return;
    }
    if (!WriteArchive(reinterpret_cast<const char*>(data), static_cast<unsigned>(length))) {
        Communicator().SendAckNak(token, packet, kCodeWriteFailed, "Can't write data");
        processError(token, kWriteError);
        return;
    }
    mFileBytes += static_cast<uint64_t>(length);
    mBytesWritten += static_cast<uint64_t>(length);
    mMissCount = 0;

    // The console waits for the acknowledgement: it goes first.
    Communicator().SendAckNak(token, packet, kCodeOK, "no error");
    mPacketNumber = packet;
    mWrittenPacket = packet;
    Manager().StartTimer(token, kPacketDeadlineMs);
    const float done =
        mBytesExpected > 0 ? static_cast<float>(static_cast<double>(mBytesWritten) / static_cast<double>(mBytesExpected))
                           : 0.0f;
    ShowProgress(done * mProjectShare + mFileBase, mCopyingText);
}

void CProjectBackup::ProcessFileEndPacket(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || inLength < 10)
        return;
    Communicator().SendAckNak(token, inBytes[7], kCodeOK, "no error");
    // Every member has its header block, so an end before any data belongs
    // to the file before (a repeated end); outside a transfer it is stray.
    if (mTransferStatus != kTransferStatus_Transfer || mWrittenPacket < 0 ||
        !IsCurrentReply(token, inLength, inBytes))
        return;

    const uint64_t rest = mFileBytes % CKOBHeader::kBlockSize;
    if (rest != 0) {
        static const char kZeros[CKOBHeader::kBlockSize] = {};
        if (!WriteArchive(kZeros, static_cast<unsigned>(CKOBHeader::kBlockSize - rest))) {
            processError(token, kWriteError);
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
        processError(inToken, kWriteError);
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
    Communicator().RequestExclusiveAccess(inToken, 0);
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
        Communicator().ResendDirectoryRequest(token);
        Manager().StartTimer(token, kDirectoryDeadlineMs);
        break;
    case kTransferStatus_Transfer:
        if (CountMiss(token))
            return;
        Communicator().SendAckNak(token, mPacketNumber, kCodeNak, "no error");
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

void CProjectBackup::processError(tToken inToken, const char* inMessage)
{
    if (!mProgress.isNull()) {
        mProgress->SetErrorOut(true);
        mProgress->SetText(inMessage, true);
        mProgress->SetButtonText("OK");
    }
    mLastText = inMessage;
    DiscardArchive();
    Manager().StopTimer(inToken);
    PostProjectEvent(inToken, "RestartMTCInput", CProjectEvent::kProjectEvent_StopMTCInput, 1);
    SetMetering(true);
    Communicator().RequestExclusiveAccess(inToken, 0);
    mTransferStatus = kTransferStatus_Idle;
    mArchiveNotOpened = false;
    mNames.clear();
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
    // Written next to its final place under a name of its own, so that the
    // rename at the end replaces an older archive in one step.
    const QFileInfo target(mArchivePath);
    const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.');
    for (int attempt = 0; attempt < 100 && mTempPath.isEmpty(); ++attempt) {
        const QString candidate =
            stem + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
        // Made here, exclusively, with the permissions a new file gets.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            mTempPath = candidate;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (mTempPath.isEmpty())
        return false;
    mArchive.SetName(mTempPath);
    mArchiveBytes = 0;
    if (!mArchive.OpenWriteOnly()) {
        DiscardArchive();
        return false;
    }
    return true;
}

bool CProjectBackup::WriteArchive(const char* inData, unsigned inLength)
{
    if (inLength == 0)
        return mArchive.isOpen();
    if (mArchive.WriteBlock(inData, inLength) != static_cast<int>(inLength))
        return false;
    mArchiveBytes += inLength;
    return true;
}

bool CProjectBackup::CommitArchive()
{
    if (mTempPath.isEmpty() || !mArchive.isOpen())
        return false;
    bool ok = mArchive.flush();
    ok = ok && ::fsync(mArchive.handle()) == 0;
    mArchive.Close();
    ok = ok && mArchive.error() == QFileDevice::NoError;
    ok = ok && QFileInfo(mTempPath).size() == static_cast<qint64>(mArchiveBytes);
    ok = ok && std::rename(QFile::encodeName(mTempPath).constData(), QFile::encodeName(mArchivePath).constData()) == 0;
    if (!ok)
        return false;
    mTempPath.clear();
    mArchive.SetName(QString());
    return true;
}

void CProjectBackup::DiscardArchive()
{
    if (mTempPath.isEmpty())
        return;
    mArchive.Close();
    QFile::remove(mTempPath);
    mTempPath.clear();
    mArchive.SetName(QString());
}

bool CProjectBackup::IsListing() const
{
    return mTransferStatus == kTransferStatus_Listing || mTransferStatus == kTransferStatus_NextDirectory;
}

tToken CProjectBackup::TokenOf(unsigned inDeviceId) const
{
    return CConnectionManager::Instance().GetTokenFromInputDevId(inDeviceId);
}
