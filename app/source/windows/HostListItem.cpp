/*
 * Provides the rows of the host file tree. A root row stands for a folder path; below it are rows
 * for its subfolders and for archive files ending in .kob. Each row shows its name and
 * modification date, and file rows also show their size in KB. Children are read from disk only
 * the first time the root is opened, and each row's path is built by walking up through its
 * parents. Renames go straight to the file system and update the row only on success.
 */
#include "HostListItem.h"

#include "KDADefs.h"
#include "ProjectManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTreeWidget>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace {

const QString kArchiveSuffix = QStringLiteral(".kob");

QPixmap Picture(const char* inName)
{
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

enum : int { kNameColumn = 0, kDateColumn = 1, kSizeColumn = 2 };

} // namespace

// The whole path is both name and root path; no expand arrow shows until setOpen has added
// children.
CHostListItem::CHostListItem(QTreeWidget* inView, const QString& inPath)
    : CCFListViewItem(inView)
    , mName(inPath)
    , mParent(nullptr)
    , mRootPath(inPath)
    , mSize(0)
    , mReadable(true)
    , mRoot(true)
    , mFile(false)
{
    setText(kNameColumn, mRootPath);
    setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    setDateTimeStr();
}

// Child rows never expand, since setOpen acts only on the root; a file's size is truncated to 32
// bits, and folders show no size.
CHostListItem::CHostListItem(CHostListItem* inParent, const QString& inName, bool inIsFile)
    : CCFListViewItem(inParent)
    , mName(inName)
    , mParent(inParent)
    , mRootPath(inParent->mRootPath)
    , mSize(0)
    , mReadable(true)
    , mRoot(false)
    , mFile(inIsFile)
{
    setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    setText(kNameColumn, mName);
    if (mFile) {
        setIcon(kNameColumn, Picture("proj_normal16.png"));
        setFlags(flags() | Qt::ItemIsDragEnabled);
        const QFileInfo info(GetFullName());
        if (info.isFile())
            mSize = static_cast<uint32_t>(info.size());
        setText(kSizeColumn, fileSize(mSize));
    } else {
        setIcon(kNameColumn, Picture("folder16.png"));
    }
    setDateTimeStr();
}

// Assumes mRootPath ends in '/'. With root "/home/u/", folder "proj" gives "/home/u/proj/", and a
// root-level file "a.kob" gives "/home/u/a.kob".
QString CHostListItem::GetFullName() const
{
    if (mParent == nullptr)
        return mRootPath;
    QString full = mParent->GetFullName() + mName;
    if (!mFile)
        full += QLatin1Char('/');
    return full;
}

void CHostListItem::setOpen(bool inOpen)
{
    if (!mRoot)
        return;
    if (!inOpen) {
        setIcon(kNameColumn, Picture("folder_closed16.png"));
        setExpanded(false);
        return;
    }
    setIcon(kNameColumn, Picture("folder16.png"));
    // The folder is read only on the first opening; an unreadable one is marked and left closed.
    if (childCount() == 0) {
        const QFileInfo info(mRootPath);
        if (!info.isReadable() || !QDir(mRootPath).isReadable()) {
            mReadable = false;
            return;
        }
        QTreeWidget* view = treeWidget();
        const bool updates = view != nullptr && view->updatesEnabled();
        // Painting is held off while the rows are added, and the earlier setting is then restored.
        if (view != nullptr)
            view->setUpdatesEnabled(false);
        setupFolders(mRootPath);
        if (view != nullptr)
            view->setUpdatesEnabled(updates);
    }
    setExpanded(true);
}

void CHostListItem::setupFolders(const QString& inFolder)
{
    const QDir folder(inFolder);
    // Hidden entries, dot names and links stay out.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')) || entry.isSymLink())
            continue;
        // Only one level is read; files without the archive suffix are not listed.
        if (entry.isDir())
            new CHostListItem(this, name, false);
        else if (entry.isFile() && IsArchiveName(name))
            new CHostListItem(this, name, true);
    }
}

QString CHostListItem::fileSize(const QFileInfo& inInfo)
{
    return fileSize(static_cast<uint32_t>(inInfo.size()));
}

QString CHostListItem::fileSize(uint32_t inBytes)
{
    // Whole kilobytes, rounded down: 1023 bytes gives "0 KB", and 2048 gives "2 KB".
    return QString::number(inBytes / 1024) + QStringLiteral(" KB");
}

bool CHostListItem::IsArchiveName(const QString& inName)
{
    // Case-insensitive, so "A.KOB" is listed.
    return inName.endsWith(kArchiveSuffix, Qt::CaseInsensitive);
}

void CHostListItem::setDateTimeStr()
{
    const QFileInfo info(GetFullName());
    // A missing path leaves the date column empty.
    if (info.exists())
        mDate = info.lastModified().toString(QStringLiteral("yyyy/MM/dd, hh:mm"));
    else
        mDate = QString();
    setText(kDateColumn, mDate);
}

bool CHostListItem::RenameTo(const QString& inNewText, QString* outRefusal)
{
    // Dot-leading names, names failing CheckI11NChar and names with '/' are refused without
    // refusal text, as is the root row.
    if (inNewText.isEmpty() || inNewText == QLatin1String(".") || inNewText.startsWith(QLatin1Char('.')) ||
        !CProjectManager::CheckI11NChar(inNewText) || inNewText.contains(QLatin1Char('/')))
        return false;
    if (mParent == nullptr)
        return false;
    QString newName = inNewText;
    // Case-sensitive on purpose: "new.KOB" becomes "new.KOB.kob".
    if (mFile && !newName.endsWith(kArchiveSuffix))
        newName += kArchiveSuffix;
    const QString oldPath = mParent->GetFullName() + mName;
    const QString newPath = mParent->GetFullName() + newName;
    // An unchanged name returns false with no refusal text.
    if (newPath == oldPath)
        return false;
    // A rename never replaces what is there, as a plain rename would.
    const QByteArray from = QFile::encodeName(oldPath);
    const QByteArray to = QFile::encodeName(newPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        // Only EEXIST yields a refusal message; other failures return false and leave outRefusal
        // untouched.
        if (errno == EEXIST && outRefusal != nullptr)
            *outRefusal = QStringLiteral("\"%1\" already exists.").arg(newName);
        return false;
    }
    // The row changes only after the rename on disk has succeeded.
    mName = newName;
    setText(kNameColumn, mName);
    return true;
}
