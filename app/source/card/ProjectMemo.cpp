/*
 * Runs the user's edit of a project's memo on the mixer's card. StartEdit fetches the memo file
 * into a private temporary folder, the editor shows the text, Save writes the edited text back,
 * and Cancel drops the edit. The state goes from Idle to Reading to Editing, then to Writing; it
 * returns to Editing on a failed save and to Idle on success. mReadId and mWriteId pick this
 * edit's transfers out of the manager's commandFinished signals. The memo file is one header block
 * followed by the Latin-1 text, zero-padded to whole blocks.
 */
#include "ProjectMemo.h"

#include "KOBHeader.h"
#include "KXUtils.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SafeFileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace {

const char* const kMemoFileName = "memo.txt";

QString Title()
{
    return CProjectMemo::tr("Edit Project Memo");
}

} // namespace

CProjectMemo::CProjectMemo(QWidget* inParent)
    : QObject(inParent)
    , mPromptParent(inParent)
    , mState(kState_Idle)
    , mToken(kNoToken)
    , mReadId(-1)
    , mWriteId(-1)
{
    // Queued even when a transfer ends on this thread, so that an end never
    // arrives inside StartEdit or Save.
    connect(&CProjectManager::Instance(), &CProjectManager::commandFinished, this, &CProjectMemo::transferFinished,
            Qt::QueuedConnection);
}

CProjectMemo::~CProjectMemo() = default;

QString CProjectMemo::CardMemoPath(tToken inToken, const QString& inProjectName)
{
    int model = -1;
    // Only the two known models give an index into kMixerDirNames; any other model returns an
    // empty path, which StartEdit rejects.
    switch (CConnectionManager::Instance().GetMixerModel(inToken)) {
    case kMixerModel_KX1600:
        model = 0;
        break;
    case kMixerModel_KX2400:
        model = 1;
        break;
    default:
        return QString();
    }
    // The path has the form /<mixer dir>/<bank base>001/<project>/memo.txt, with the bank number
    // always 001.
    return QLatin1Char('/') + QLatin1String(NKXUtils::kMixerDirNames[model]) + QLatin1Char('/') +
           QLatin1String(NKXUtils::kBankDirBaseStr) + QStringLiteral("001/") + inProjectName + QLatin1Char('/') +
           QLatin1String(kMemoFileName);
}

QByteArray CProjectMemo::BuildMemoFile(const QString& inCardPath, const QString& inMemo, long inModified)
{
    // The header holds the path without its leading slash. An empty path, or one longer than
    // kMaxFilePath, returns an empty array, which every caller treats as failure.
    const QByteArray path = inCardPath.mid(inCardPath.startsWith(QLatin1Char('/')) ? 1 : 0).toLatin1();
    if (path.isEmpty() || static_cast<unsigned>(path.size()) > CKOBHeader::kMaxFilePath)
        return QByteArray();
    // Characters outside Latin-1 do not survive toLatin1, and the header's size counts the
    // converted bytes.
    const QByteArray memo = inMemo.toLatin1();
    CKOBHeader header;
    header.WriteFilePath(std::string(path.constData(), static_cast<size_t>(path.size())));
    header.WriteFileSize(static_cast<unsigned>(memo.size()));
    header.WriteAttribute(0xA4);
    header.WriteMTime(inModified);
    // The checksum is written after the path, size, attribute and time fields.
    header.WriteCheckSum();

    QByteArray file(header.GetRawData(), CKOBHeader::kBlockSize);
    file += memo;
    // Pads the text to whole blocks. With block size B, a memo of B+3 bytes gets B-3 zero bytes,
    // so the file is three blocks. A memo that already fills whole blocks, or is empty, gets no
    // padding.
    const int tail = memo.size() % static_cast<int>(CKOBHeader::kBlockSize);
    if (tail != 0)
        file += QByteArray(static_cast<int>(CKOBHeader::kBlockSize) - tail, '\0');
    return file;
}

QString CProjectMemo::ParseMemoFile(const QByteArray& inFile)
{
    // Skips the header block and cuts at the first zero byte, which drops the padding. A file of
    // one block or less gives an empty memo.
    QByteArray memo = inFile.mid(CKOBHeader::kBlockSize);
    const int zero = memo.indexOf('\0');
    if (zero >= 0)
        memo.truncate(zero);
    QString text = QString::fromLatin1(memo);
    NKXUtils::TrimSpacesFromEnd(text);
    return text;
}

bool CProjectMemo::StartEdit(tToken inToken, const QString& inProjectName)
{
    const QString what = tr("Can not read the memo of \"%1\"").arg(inProjectName);
    // One object edits one memo at a time.
    if (mState != kState_Idle) {
        fail(what, tr("another memo is being edited."));
        return false;
    }
    // A name that is no single folder would lead the card path elsewhere.
    if (!CProjectManager::IsValidHostFileName(inProjectName)) {
        fail(what, tr("its name can not be used as a file name."));
        return false;
    }
    const QString cardPath = CardMemoPath(inToken, inProjectName);
    // The memo must be able to go back: its path has to fit a member header.
    if (cardPath.isEmpty() || BuildMemoFile(cardPath, QString(), 0).isEmpty()) {
        fail(what, tr("the project's name is too long or the mixer is unknown."));
        return false;
    }
    // A folder only this user can enter: nobody else can put a file where
    // the memo is written or read.
    std::unique_ptr<QTemporaryDir> dir(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/KDAssistant-XXXXXX")));
    if (!dir->isValid()) {
        fail(what, tr("no temporary folder could be made."));
        return false;
    }
    const QString localFile = dir->filePath(QLatin1String(kMemoFileName));
    CProjectManager& manager = CProjectManager::Instance();
    // An early return from here on destroys dir, and the temporary folder goes with it.
    if (manager.GetStatus(inToken) != kProjMgrStatus_Idle) {
        fail(what, tr("the mixer is busy. Please try again when it has finished."));
        return false;
    }
    const int id = manager.RequestFileFromMixer(inToken, cardPath, localFile);
    if (id < 0) {
        fail(what, tr("the request could not be sent to the mixer."));
        return false;
    }
    // Members are set only once the request is out, so every failure above leaves the object Idle.
    mTempDir = std::move(dir);
    mToken = inToken;
    mProjectName = inProjectName;
    mCardPath = cardPath;
    mLocalFile = localFile;
    mReadId = id;
    mWriteId = -1;
    mState = kState_Reading;
    return true;
}

bool CProjectMemo::Save(const QString& inMemo)
{
    if (mState != kState_Editing)
        return false;
    const QByteArray bytes =
        BuildMemoFile(mCardPath, inMemo, static_cast<long>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()));
    // The text is kept before any check, so that keepMemo can hand it back on any failure below.
    mText = inMemo;
    // Only a whole file may go to the card.
    std::string why;
    if (bytes.isEmpty() || !CSafeFileWriter::WriteWhole(QFile::encodeName(mLocalFile).toStdString(), bytes.constData(),
                                                        static_cast<size_t>(bytes.size()), why)) {
        keepMemo(
            tr("the temporary file %1 could not be written: %2.").arg(mLocalFile, QString::fromLocal8Bit(why.c_str())),
            true);
        return false;
    }
    CProjectManager& manager = CProjectManager::Instance();
    // A busy manager is handled like a failed send: the state returns to Editing and the text is
    // offered back later.
    const int id =
        manager.GetStatus(mToken) == kProjMgrStatus_Idle ? manager.SendFileToMixer(mToken, mCardPath, mLocalFile) : -1;
    if (id < 0) {
        keepMemo(tr("the mixer is busy. Please try again when it has finished."), true);
        return false;
    }
    mWriteId = id;
    mState = kState_Writing;
    return true;
}

void CProjectMemo::Cancel()
{
    // Only an edit that is waiting between read and write can be dropped; a read or write in
    // flight runs to its end.
    if (mState == kState_Editing)
        endEdit();
}

void CProjectMemo::transferFinished(int inId, bool inError)
{
    // Each id is matched against this edit's own request, so other commands reported on the same
    // signal are ignored.
    if (mState == kState_Reading && inId == mReadId) {
        int code = -1;
        const CProjectMemoTransfer::tResult result =
            CProjectManager::Instance().GetMemoTransferResult(mToken, inId, &code);
        // A missing file is no failure for a read: the edit opens with an empty memo.
        if (inError && result != CProjectMemoTransfer::kResult_NotFound) {
            fail(tr("Can not read the memo of \"%1\"").arg(mProjectName), reasonText(result, code));
            endEdit();
            emit memoFailed();
            return;
        }
        QString memo;
        if (!inError) {
            QFile file(mLocalFile);
            if (!file.open(QIODevice::ReadOnly)) {
                fail(tr("Can not read the memo of \"%1\"").arg(mProjectName),
                     tr("the temporary file could not be read."));
                endEdit();
                emit memoFailed();
                return;
            }
            memo = ParseMemoFile(file.readAll());
            file.close();
            // The read copy is removed once parsed; Save writes a new file at the same path.
            file.remove();
        }
        mState = kState_Editing;
        emit memoRead(memo);
    } else if (mState == kState_Writing && inId == mWriteId) {
        int code = -1;
        CProjectMemoTransfer::tOldFile oldFile = CProjectMemoTransfer::kOldFile_Kept;
        const CProjectMemoTransfer::tResult result =
            CProjectManager::Instance().GetMemoTransferResult(mToken, inId, &code, &oldFile);
        if (inError) {
            // memoFailed goes out first, and the text then returns through memoKept with the edit
            // still open for another Save.
            emit memoFailed();
            // The old memo goes first: the text in hand may be all there is.
            QString reason = reasonText(result, code);
            if (oldFile == CProjectMemoTransfer::kOldFile_Deleted)
                reason += tr(" The card no longer holds the old memo: save again to keep this text.");
            else if (oldFile == CProjectMemoTransfer::kOldFile_MaybeDeleted)
                reason += tr(" The card may no longer hold the old memo: save again to keep this text.");
            keepMemo(reason, false);
        } else {
            // The edit is ended before memoSaved is emitted, so a receiver that starts a new edit
            // finds the object Idle.
            endEdit();
            emit memoSaved();
        }
    }
}

// Gives the part of a message after the colon. Any result not listed, such as an interruption,
// reads as another operation having interrupted the transfer.
QString CProjectMemo::reasonText(CProjectMemoTransfer::tResult inResult, int inConsoleCode)
{
    switch (inResult) {
    case CProjectMemoTransfer::kResult_NoAnswer:
        return tr("the mixer did not answer.");
    case CProjectMemoTransfer::kResult_ConsoleError:
        return tr("the mixer reported error %1.").arg(inConsoleCode);
    case CProjectMemoTransfer::kResult_LocalFile:
        return tr("the temporary file could not be used.");
    case CProjectMemoTransfer::kResult_PacketOrder:
        return tr("the mixer acknowledged the wrong packet.");
    case CProjectMemoTransfer::kResult_NotFound:
        return tr("the file was not found on the card.");
    case CProjectMemoTransfer::kResult_SizeMismatch:
        return tr("it did not arrive whole (its size is not the one its header gives).");
    case CProjectMemoTransfer::kResult_Cancelled:
        return tr("it was cancelled.");
    default:
        return tr("another operation on the mixer interrupted it.");
    }
}

void CProjectMemo::fail(const QString& inWhat, const QString& inReason)
{
    // Every error appears as "<what>: <reason>" under the memo editor's title.
    CProjectPrompts::Instance().Inform(mPromptParent.data(), Title(), inWhat + QStringLiteral(": ") + inReason);
}

void CProjectMemo::keepMemo(const QString& inReason, bool inLater)
{
    // The edit goes back to Editing with no write pending, so the user can try Save again.
    fail(tr("Can not save the memo of \"%1\"").arg(mProjectName), inReason);
    mState = kState_Editing;
    mWriteId = -1;
    if (!inLater) {
        emit memoKept(mText);
        return;
    }
    // Not inside Save, which the editor's own caller may be running.
    const QString text = mText;
    QMetaObject::invokeMethod(
        this,
        [this, text]() {
            // Checked again when the queued call runs: a Cancel or a new Save in between means the
            // stale text is not sent.
            if (mState == kState_Editing)
                emit memoKept(text);
        },
        Qt::QueuedConnection);
}

void CProjectMemo::endEdit()
{
    mState = kState_Idle;
    mReadId = -1;
    mWriteId = -1;
    mLocalFile.clear();
    mCardPath.clear();
    mText.clear();
    // Resetting the folder deletes it, along with any memo file still inside it.
    mTempDir.reset();
}
