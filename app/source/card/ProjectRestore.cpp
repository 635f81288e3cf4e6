#include "ProjectRestore.h"

#include "Application.h"
#include "CardServices.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MIDIUtils.h"
#include "MainWindow.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "SafeFileWriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace NKXProtocol;

using NCardServices::Communicator;
using NCardServices::Manager;
using NCardServices::SetMetering;

namespace {

const float kNothingShown = 1234.0f;
const float kFirstBase = 10.0f;
const float kSendShare = 90.0f;

const char* const kCompleted = "Restore Project completed.";
const char* const kNoTempFile = "Can't make temporary file";
// The longest reason a refusal shows, and the least of a path it keeps.
constexpr size_t kMaxReason = 90;
constexpr size_t kMinDetail = 30;
// Copies move data in pieces of this size, whatever the members' sizes.
constexpr size_t kCopyBuffer = 64 * 1024;
// Card attributes for a header whose mode tar readers do not agree on:
// mode 0666 for a file, 0777 for a folder.
constexpr unsigned char kFileAttribute = 0xA4;
constexpr unsigned char kFolderAttribute = 0x02;

// The error of a console's status code, or null for the codes that do not
// end a restore.
const char* StatusMessage(uint8_t inCode)
{
    switch (inCode) {
    case 3:
        return "Restore error: File not found";
    case 5:
        return "Restore error: Media full!";
    case 6:
        return "Restore error: Can not resend";
    case 7:
        return "Restore error: General error";
    case 8:
        return "Restore error: RCV timeout";
    case 9:
        return "Restore error: malformed message";
    case 10:
        return "Restore error: Out of memory";
    case 11:
        return "Restore error: Cancelled";
    case 12:
        return "Restore error: Failed";
    case 127:
        return "Restore error: Game over!!";
    default:
        return nullptr;
    }
}

bool IsPlainName(const QString& inName)
{
    return !inName.isEmpty() && inName != QStringLiteral(".") && inName != QStringLiteral("..");
}

} // namespace

CProjectRestore::CProjectRestore()
    : mTransferStatus(kTransferStatus_Idle)
    , mLastPercent(kNothingShown)
    , mProgressBase(0)
    , mArchiveCount(0)
    , mFileSize(0)
    , mPacketsSent(0)
    , mPacketNumber(0)
    , mIsTempCopy(false)
    , mAwaitProjectAdded(false)
    , mTransferStarted(false)
    , mRemovedConfirmed(false)
    , mDeadlineMs(0)
    , mResends(0)
    , mPiece()
    , mPacked()
    , mToken(kNoToken)
{
}

CProjectRestore::~CProjectRestore()
{
    DiscardTempCopy();
    delete mProgress.data();
}

QString CProjectRestore::ProjectName(const QString& inPath)
{
    QString name = inPath.mid(inPath.lastIndexOf(QLatin1Char('/')) + 1);
    name.remove(QStringLiteral(".kob"), Qt::CaseInsensitive);
    return name;
}

bool CProjectRestore::PlanArchive(QIODevice& ioArchive, const QString& inName,
                                  std::vector<CKOBArchiveWalk::stMember>& outMembers, bool& outNeedsCopy,
                                  std::string& outWhy)
{
    outMembers.clear();
    outNeedsCopy = false;
    if (!IsPlainName(inName)) {
        outWhy = "its name is no project name";
        return false;
    }
    CKOBArchiveWalk walk(ioArchive);
    if (!walk.All(outMembers)) {
        outWhy = walk.Why();
        return false;
    }
    stKOBProjectPath project;
    if (!CKOBArchiveWalk::ProjectOf(outMembers, project, outWhy))
        return false;

    // Sent as it is only when every header is in the console's own form and
    // the console reads from it exactly the members judged here, all in the
    // project of the archive's name, and nothing after them; otherwise the
    // copy holds just those, each header written anew.
    const std::string name = inName.toLatin1().toStdString();
    outNeedsCopy = !walk.HasEndMarker() || walk.Offset() + 2 * qint64(CKOBHeader::kBlockSize) != ioArchive.size() ||
                   walk.SpareZeroBlocks() > 0;
    stKOBProjectPath path;
    for (const CKOBArchiveWalk::stMember& member : outMembers) {
        CKOBArchiveWalk::SplitProjectPath(member.mPath, path);
        if (!member.mConsoleForm || !path.mCascade.empty() || path.mProject != name)
            outNeedsCopy = true;
    }
    // The members as they will leave: files and folders, each in the
    // confirmed project, each path one a header holds.
    stKOBProjectPath sent;
    CKOBHeader header;
    for (const CKOBArchiveWalk::stMember& member : outMembers) {
        if (member.mKind != CKOBArchiveWalk::kKind_File && member.mKind != CKOBArchiveWalk::kKind_Folder) {
            outWhy = "a link, device or fifo, which a card does not hold: " + member.mPath;
            return false;
        }
        CKOBArchiveWalk::SplitProjectPath(member.mPath, path);
        const std::string leaves = outNeedsCopy ? SentPath(member, path, name) : member.mPath;
        if (!CKOBArchiveWalk::SplitProjectPath(leaves, sent) || !sent.mCascade.empty() || sent.mProject != name ||
            sent.mConsole != project.mConsole || sent.mBank != project.mBank) {
            outWhy = "a member would leave the project: " + leaves;
            return false;
        }
        if (outNeedsCopy && !header.WriteSplitFilePath(leaves)) {
            outWhy = "a path too long for a header: " + leaves;
            return false;
        }
        // The copy's header writes sizes below 4 GiB.
        if (outNeedsCopy && member.mSize > std::numeric_limits<unsigned>::max()) {
            outWhy = "a member too large for a header: " + leaves;
            return false;
        }
    }
    return true;
}

std::string CProjectRestore::SentPath(const CKOBArchiveWalk::stMember& inMember, const stKOBProjectPath& inPath,
                                      const std::string& inName)
{
    std::string path = inPath.Renamed(inName);
    // Folders as the console writes them.
    if (inMember.mFolder && path.back() != '/')
        path += '/';
    return path;
}

bool CProjectRestore::CheckArchive(const QString& inPath, std::string& outWhy)
{
    QFile file(inPath);
    if (!file.open(QIODevice::ReadOnly)) {
        outWhy = "it can not be read";
        return false;
    }
    std::vector<CKOBArchiveWalk::stMember> members;
    bool needsCopy = false;
    return PlanArchive(file, ProjectName(inPath), members, needsCopy, outWhy);
}

bool CProjectRestore::WriteRenamedCopy(const QString& inArchive, const QString& inName, const QString& inCopyPath,
                                       std::string& outWhy)
{
    QFile source(inArchive);
    if (!source.open(QIODevice::ReadOnly)) {
        outWhy = "the archive can not be read";
        return false;
    }
    std::vector<CKOBArchiveWalk::stMember> members;
    bool needsCopy = true;
    if (!PlanArchive(source, inName, members, needsCopy, outWhy))
        return false;
    return CopyJudged(source, members, inName, inCopyPath, outWhy);
}

bool CProjectRestore::CopyJudged(QIODevice& ioSource, const std::vector<CKOBArchiveWalk::stMember>& inMembers,
                                 const QString& inName, const QString& inCopyPath, std::string& outWhy)
{
    try {
        return WriteCopy(ioSource, inMembers, inName, inCopyPath, outWhy);
    } catch (const std::bad_alloc&) {
        // The copy's writer took its part file with it.
        outWhy = "out of memory";
        return false;
    }
}

bool CProjectRestore::WriteCopy(QIODevice& ioSource, const std::vector<CKOBArchiveWalk::stMember>& inMembers,
                                const QString& inName, const QString& inCopyPath, std::string& outWhy)
{
    // Nothing of the copy is kept unless all of it reached the disk.
    CSafeFileWriter copy(QFile::encodeName(inCopyPath).toStdString());
    if (!copy.Open()) {
        outWhy = copy.GetError();
        return false;
    }
    // Each member as one header in the console's form, with only what was
    // judged: its path renamed, kind, size, mode and time. Extended records,
    // spare zero blocks, other fields and whatever follows the end stay
    // behind.
    const std::string name = inName.toLatin1().toStdString();
    std::vector<char> buffer(kCopyBuffer);
    stKOBProjectPath path;
    for (const CKOBArchiveWalk::stMember& member : inMembers) {
        CKOBArchiveWalk::SplitProjectPath(member.mPath, path);
        CKOBHeader header;
        header.WriteSplitFilePath(SentPath(member, path, name));
        // A folder in the form its header had: the console gets back what
        // it wrote.
        header.WriteTypeFlag(member.mFolder && member.mType != '0' ? '5' : '0');
        header.WriteFileSize(member.mFolder ? 0u : static_cast<unsigned>(member.mSize));
        if (member.mMode >= 0)
            header.WriteMode(static_cast<unsigned>(member.mMode));
        else
            header.WriteAttribute(member.mFolder ? kFolderAttribute : kFileAttribute);
        header.WriteMTime(member.mMTime >= 0 ? long(member.mMTime) : 0);
        header.WriteCheckSum();
        if (!copy.Write(header.GetRawData(), CKOBHeader::kBlockSize)) {
            outWhy = copy.GetError();
            return false;
        }
        if (member.mFolder)
            continue;
        if (!ioSource.seek(member.DataAt())) {
            outWhy = "the archive can not be read";
            return false;
        }
        for (unsigned long left = member.mSize; left > 0;) {
            const qint64 piece = qint64(std::min<unsigned long>(left, buffer.size()));
            if (ioSource.read(buffer.data(), piece) != piece) {
                outWhy = "the archive can not be read";
                return false;
            }
            if (!copy.Write(buffer.data(), size_t(piece))) {
                outWhy = copy.GetError();
                return false;
            }
            left -= static_cast<unsigned long>(piece);
        }
        const size_t fill = size_t(CKOBHeader::DataBlocks(member.mSize) * CKOBHeader::kBlockSize - member.mSize);
        if (!copy.WriteZeros(fill)) {
            outWhy = copy.GetError();
            return false;
        }
    }
    if (!copy.WriteZeros(2 * CKOBHeader::kBlockSize) || !copy.Commit()) {
        outWhy = copy.GetError();
        return false;
    }
    return true;
}

void CProjectRestore::RestoreProjects(tToken inToken, const QStringList& inPaths, const QStringList& inOverwrite)
{
    DiscardTempCopy();
    mSourceFile.Close();
    mToken = inToken;
    SetState(kTransferStatus_Idle);
    if (mProgress.isNull()) {
        CApplication* app = CApplication::KDAApp();
        mProgress = new CProgressWidget(app != nullptr ? app->GetMainWindow() : nullptr, false);
    }
    mProgress->SetAutoClose(CKDASettings().GetHideProgress());
    mProgress->SetErrorOut(false);
    SetMetering(false);

    mPending = inPaths;
    mOverwrite = inOverwrite;
    mArchiveCount = inPaths.size();
    mAwaitProjectAdded = false;
    mTransferStarted = false;
    mIsTempCopy = false;
    mRemovedName.clear();
    mRemovedArchive.clear();
    if (inPaths.isEmpty()) {
        processError(inToken, "Restore error: no archive", true);
        return;
    }
    mProgressBase = inOverwrite.isEmpty() ? kFirstBase : 0.0f;

    mLastText.clear();
    mLastPercent = kNothingShown;
    // Shown first: that clears a cancel request left from the last operation.
    mProgress->SetActive(true);
    mProgress->ResetAll();
    ShowProgress(0.0f, "Requesting Project Restore");
    mProgress->SetButtonText(CProgressWidget::kDefaultCancelButtonLabel);
    mProgress->SetTitle("Restore Project");

    // A damaged archive would reach the card half-way: refused before the
    // console is asked for anything.
    for (const QString& path : inPaths) {
        std::string why;
        if (!CheckArchive(path, why)) {
            processError(inToken, NotValidMessage(path, why).c_str(), true);
            return;
        }
    }

    SetState(kTransferStatus_WaitAccess);
    Communicator().RequestExclusiveAccess(inToken, kAccessTake);
    ArmDeadline(inToken, kAccessDeadlineMs);
}

void CProjectRestore::NextProject(tToken inToken)
{
    if (mPending.isEmpty()) {
        SetState(kTransferStatus_AllSent);
        return;
    }
    const QString path = mPending.first();
    const QString name = ProjectName(path);
    const std::string cardName = name.toLatin1().toStdString();

    // What goes is settled, the copy made, before the card loses anything.
    if (!PrepareSend(inToken, path, name))
        return;
    mText = "Restoring " + cardName;

    if (!mOverwrite.isEmpty() && mOverwrite.first() == name) {
        // Shown at the progress made so far: the bar never runs back.
        const float percent = mLastPercent == kNothingShown ? mProgressBase : std::max(mProgressBase, mLastPercent);
        ShowProgress(percent, "Removing " + cardName);
        mRemovedName = name;
        mRemovedArchive = QFileInfo(path).fileName();
        mRemovedConfirmed = false;
        SetState(kTransferStatus_Deleting);
        Manager().DeleteProject(inToken, name);
        ArmDeadline(inToken, kDeleteDeadlineMs);
        return;
    }
    RequestSend(inToken);
}

void CProjectRestore::RequestSend(tToken inToken)
{
    const float percent = mLastPercent == kNothingShown ? mProgressBase : std::max(mProgressBase, mLastPercent);
    ShowProgress(percent, mText);
    mTransferStarted = true;
    mCurrentName = ProjectName(mPending.first());
    Communicator().SendFileRequest(inToken);
    ArmDeadline(inToken, kPacketDeadlineMs);
}

bool CProjectRestore::PrepareSend(tToken inToken, const QString& inPath, const QString& inName)
{
    const std::string fileName = QFileInfo(inPath).fileName().toStdString();
    mIsTempCopy = false;
    mSendPath = inPath;
    // Judged on the very file that is then sent, kept open meanwhile.
    mSourceFile.SetName(inPath);
    if (!mSourceFile.OpenReadOnly()) {
        processError(inToken, ("Restore error: can not read " + fileName).c_str(), true);
        return false;
    }
    std::vector<CKOBArchiveWalk::stMember> members;
    bool needsCopy = true;
    std::string why;
    if (!PlanArchive(mSourceFile, inName, members, needsCopy, why)) {
        processError(inToken, NotValidMessage(inPath, why).c_str(), true);
        return false;
    }
    if (needsCopy) {
        // Made from the members judged, read from the file judged.
        const bool made = MakeTempCopy(inToken, inPath, members, inName);
        mSourceFile.Close();
        if (!made)
            return false;
        mSourceFile.SetName(mSendPath);
        if (!mSourceFile.OpenReadOnly()) {
            const std::string message = "Restore error: can not read " + QFileInfo(mSendPath).fileName().toStdString();
            processError(inToken, message.c_str(), true);
            return false;
        }
    }
    mFileSize = static_cast<uint64_t>(mSourceFile.size());
    mFileTime = mSourceFile.fileTime(QFileDevice::FileModificationTime);
    return true;
}

std::string CProjectRestore::NotValidMessage(const QString& inPath, const std::string& inWhy)
{
    // The window has room for three lines: a long path at the end of the
    // reason keeps its start and its end.
    std::string why = inWhy;
    const size_t detail = why.rfind(": ");
    if (why.size() > kMaxReason && detail != std::string::npos) {
        const size_t head = detail + 2;
        const size_t room = std::max(kMinDetail, kMaxReason - std::min(kMaxReason, head));
        if (why.size() - head > room)
            why = why.substr(0, head) + why.substr(head, room / 2) + "..." +
                  why.substr(why.size() - (room - room / 2 - 3));
    }
    return "Restore error: " + QFileInfo(inPath).fileName().toStdString() + " is not a valid archive: " + why;
}

bool CProjectRestore::MakeTempCopy(tToken inToken, const QString& inPath,
                                   const std::vector<CKOBArchiveWalk::stMember>& inMembers, const QString& inName)
{
    const QString folder = QFileInfo(inPath).absolutePath();
    QString tempPath;
    int refusal = 0;
    for (char letter = 'a'; letter <= 'z' && tempPath.isEmpty() && refusal == 0; ++letter) {
        const QString candidate =
            folder + QLatin1Char('/') + QLatin1String(kTempKOBFileName) + QLatin1Char(letter) + QStringLiteral(".kob");
        // Made here and only here, so that no other file is ever written over.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            tempPath = candidate;
        } else if (errno != EEXIST) {
            refusal = errno;
        }
    }
    if (tempPath.isEmpty()) {
        // Every name taken is said as it always was; a folder that takes no
        // file says why.
        std::string message = kNoTempFile;
        if (refusal != 0)
            message += " in " + folder.toStdString() + ": " + std::generic_category().message(refusal);
        processError(inToken, message.c_str(), true);
        return false;
    }
    mTempFile.SetName(tempPath);
    mIsTempCopy = true;
    mSendPath = tempPath;
    std::string why;
    if (!CopyJudged(mSourceFile, inMembers, inName, tempPath, why)) {
        const std::string message =
            std::string(kNoTempFile) + " " + QFileInfo(tempPath).fileName().toStdString() + ": " + why;
        processError(inToken, message.c_str(), true);
        return false;
    }
    return true;
}

void CProjectRestore::ProcessFileSendAck(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || inLength < 9)
        return;
    if (!InState(kTransferStatus_BetweenProjects) && !InState(kTransferStatus_WaitProjectAdded))
        return;
    if (inBytes[6] != Communicator().GetStorageReqToken(token))
        return;
    ShowProgress(mLastPercent == kNothingShown ? mProgressBase : mLastPercent, mText);
    SetState(kTransferStatus_Transfer);
    mPacketsSent = 0;
    mPacketNumber = 0;
    // The bytes judged are the bytes sent: a file written to since then is
    // not sent.
    if (!mSourceFile.isOpen() || static_cast<uint64_t>(mSourceFile.size()) != mFileSize ||
        mSourceFile.fileTime(QFileDevice::FileModificationTime) != mFileTime || !mSourceFile.seek(0)) {
        const std::string message =
            "Restore error: " + QFileInfo(mSendPath).fileName().toStdString() + " changed after it was checked";
        processError(token, message.c_str(), true);
        return;
    }
    SendPiece(token);
}

void CProjectRestore::SendPiece(tToken inToken)
{
    const int read = mSourceFile.ReadBlock(mPiece, kPieceSize);
    if (read < 0) {
        processError(inToken, "Restore error: can not read the archive", true);
        return;
    }
    if (read > 0) {
        const int packed = CMIDIUtils::Convert8BitTo7Bit(reinterpret_cast<const uint8_t*>(mPiece), mPacked, read);
        ++mPacketsSent;
        // The pieces of the file, at least one, so that a short file shows
        // its progress too.
        const uint64_t pieces = std::max<uint64_t>(1, (mFileSize + kPieceSize - 1) / kPieceSize);
        const float share = kSendShare / static_cast<float>(mArchiveCount);
        const float finished = static_cast<float>(mArchiveCount - mPending.size());
        const float percent = kFirstBase +
                              static_cast<float>(static_cast<double>(share) * static_cast<double>(mPacketsSent) /
                                                 static_cast<double>(pieces)) +
                              share * finished;
        ShowProgress(percent, mText);
        Communicator().SendFilePacket(inToken, mPacked, static_cast<uint32_t>(packed), mPacketNumber);
        ArmDeadline(inToken, kPacketDeadlineMs);
        return;
    }
    Communicator().SendEoFilePacket(inToken, mPacketNumber);
    mPending.removeFirst();
    mSourceFile.Close();
    DiscardTempCopy();
    if (!mPending.isEmpty())
        mAwaitProjectAdded = true;
    else
        SetState(kTransferStatus_AllSent);
    // The console's answer and its notice are awaited, not forever.
    ArmDeadline(inToken, kEndOfFileDeadlineMs);
}

void CProjectRestore::ProcessTransferStatus(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || inLength < 11)
        return;
    const uint8_t packet = inBytes[7];
    const uint8_t code = inBytes[8];
    // The console is still talking to this restore: however many messages
    // one step brings, each may take it as long as the first. A NAK is no
    // step: a console that refuses every packet must not keep it going.
    if (code != kCodeNak)
        RearmDeadline(token);
    switch (static_cast<int>(mTransferStatus)) {
    case kTransferStatus_WaitAccess:
        StopDeadline(token);
        // Refused: nothing more happens until the user cancels.
        if (code == kCodeOK) {
            SetState(kTransferStatus_BetweenProjects);
            NextProject(token);
        }
        break;
    case kTransferStatus_Transfer:
    case kTransferStatus_BetweenProjects:
    case kTransferStatus_AllSent:
        HandlePacketStatus(token, packet, code);
        break;
    case kTransferStatus_Deleting:
        if (code == kCodeOK) {
            mRemovedConfirmed = true;
            if (!mOverwrite.isEmpty())
                mOverwrite.removeFirst();
            if (mPending.isEmpty()) {
                SetState(kTransferStatus_AllSent);
            } else {
                // The file to send was settled before the delete.
                SetState(kTransferStatus_BetweenProjects);
                RequestSend(token);
            }
        } else {
            // Refused: the project is still there.
            mRemovedName.clear();
            processError(token,
                         code == kCodeFailed ? "Failed to delete project in mixer" : "Can not delete project in mixer",
                         true);
        }
        break;
    default:
        break;
    }
}

void CProjectRestore::HandlePacketStatus(tToken inToken, uint8_t inPacket, uint8_t inCode)
{
    if (inCode == kCodeOK) {
        if (inPacket != mPacketNumber) {
            Communicator().SendAckNak(inToken, mPacketNumber, kCodeUnexpected, "Packet num unmatched");
            processError(inToken, "Packet number error", true);
            return;
        }
        if (AbortRequested())
            return;
        // The end of file is acknowledged: the project is on the card again.
        if (InState(kTransferStatus_AllSent) || mAwaitProjectAdded)
            mRemovedName.clear();
        if (InState(kTransferStatus_AllSent)) {
            Complete(inToken);
        } else if (mAwaitProjectAdded) {
            // The file is complete on the card.
            mTransferStarted = false;
            SetState(kTransferStatus_WaitProjectAdded);
        } else {
            mPacketNumber = static_cast<uint8_t>((mPacketNumber + 1) & 0x7F);
            if (InState(kTransferStatus_Transfer))
                SendPiece(inToken);
        }
        return;
    }
    switch (inCode) {
    case kCodeNak:
        // Sent again a few times at most; the deadline armed with it ends
        // the wait.
        if (mResends < kMaxResends) {
            ++mResends;
            Communicator().OutputPrevBuf(inToken);
        }
        return;
    case kCodeBusy:
        ArmDeadline(inToken, kBusyDeadlineMs);
        return;
    case kCodeUnexpected:
        return;
    default:
        break;
    }
    if (const char* message = StatusMessage(inCode)) {
        processError(inToken, message, true);
        return;
    }
    Communicator().SendAckNak(inToken, inPacket, kCodeUnexpected, "Unknown error");
    processError(inToken, "Unknown error occured.", true);
}

void CProjectRestore::processProjectAdd(tToken inToken)
{
    RearmDeadline(inToken);
    if (!InState(kTransferStatus_WaitProjectAdded) || !mAwaitProjectAdded)
        return;
    mAwaitProjectAdded = false;
    NextProject(inToken);
}

void CProjectRestore::Complete(tToken inToken)
{
    mTransferStarted = false;
    if (!mProgress.isNull())
        mProgress->SetButtonText("OK");
    ShowProgress(100.0f, kCompleted);
    Manager().PostMainWindowEvent(QStringLiteral("RestartMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 1,
                                  inToken);
    Communicator().RequestExclusiveAccess(inToken, kAccessReleaseAfterChange);
    SetMetering(true);
    StopDeadline(inToken);
    Manager().SetProjectManagerIdle(inToken);
}

void CProjectRestore::RestoreDone(tToken)
{
    if (!InState(kTransferStatus_AllSent))
        return;
    Manager().PostMainWindowEvent(QStringLiteral("RestartMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 1,
                                  kNoToken);
    SetState(kTransferStatus_Idle);
}

void CProjectRestore::Abort(tToken inToken, const char* inMessage)
{
    // A second end (the window dismissed after an error) finds nothing left.
    if (InState(kTransferStatus_Idle))
        return;
    // Only the project this restore was writing: never one not yet replaced.
    if (mTransferStarted && !mCurrentName.isEmpty()) {
        SetState(kTransferStatus_Deleting);
        Manager().DeleteProject(inToken, mCurrentName);
        ArmDeadline(inToken, kDeleteDeadlineMs);
    }
    mPending.clear();
    processError(inToken, inMessage, false);
    Communicator().SendAckNak(inToken, 0, kCodeCancelled, "Abort");
}

void CProjectRestore::Reset(tToken inToken)
{
    if (!InState(kTransferStatus_Idle))
        processError(inToken, "Restore error", false);
}

void CProjectRestore::processError(tToken inToken, const char* inMessage, bool inIdleManager)
{
    const bool accessTaken = !InState(kTransferStatus_Idle);
    std::string message = inMessage;
    if (!mRemovedName.isEmpty()) {
        // The card has neither the old project nor the new one.
        message += "\n\"" + mRemovedName.toStdString() + "\"" +
                   (mRemovedConfirmed ? " was deleted" : " may have been deleted") + " from the mixer; " +
                   mRemovedArchive.toStdString() + " still holds it.";
        mRemovedName.clear();
    }
    mLastText.clear();
    mLastPercent = kNothingShown;
    if (!mProgress.isNull()) {
        mProgress->SetErrorOut(true);
        mProgress->SetButtonText("OK");
    }
    ShowProgress(0.0f, message);
    Manager().PostMainWindowEvent(QStringLiteral("RestartMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 1,
                                  inToken);
    SetMetering(true);
    if (accessTaken)
        Communicator().RequestExclusiveAccess(inToken, kAccessRelease);
    mSourceFile.Close();
    DiscardTempCopy();
    SetState(kTransferStatus_Idle);
    // Nothing is left to restore, or to delete, once the restore has ended.
    mPending.clear();
    mOverwrite.clear();
    mAwaitProjectAdded = false;
    mTransferStarted = false;
    mCurrentName.clear();
    if (inIdleManager)
        Manager().SetProjectManagerIdle(inToken);
}

bool CProjectRestore::AbortRequested()
{
    return !mProgress.isNull() && mProgress->AbortRequested();
}

void CProjectRestore::ShowProgress(float inPercent, const std::string& inText)
{
    if (mProgress.isNull())
        return;
    if (inText != mLastText) {
        mLastText = inText;
        mProgress->SetText(inText.c_str(), true);
    }
    if (inPercent != mLastPercent) {
        mLastPercent = inPercent;
        mProgress->SetPercent(inPercent);
    }
}

void CProjectRestore::DiscardTempCopy()
{
    if (!mIsTempCopy)
        return;
    mIsTempCopy = false;
    mTempFile.Close();
    if (mSourceFile.fileName() == mTempFile.fileName())
        mSourceFile.Close();
    QFile::remove(mTempFile.fileName());
    mTempFile.SetName(QString());
}

void CProjectRestore::ArmDeadline(tToken inToken, unsigned inMs)
{
    mDeadlineMs = inMs;
    mResends = 0;
    Manager().StartTimer(inToken, inMs);
}

void CProjectRestore::StopDeadline(tToken inToken)
{
    mDeadlineMs = 0;
    Manager().StopTimer(inToken);
}

void CProjectRestore::RearmDeadline(tToken inToken)
{
    if (mDeadlineMs != 0 && !InState(kTransferStatus_Idle))
        Manager().StartTimer(inToken, mDeadlineMs);
}

tToken CProjectRestore::TokenOf(unsigned inDeviceId) const
{
    return CConnectionManager::Instance().GetTokenFromInputDevId(inDeviceId);
}
