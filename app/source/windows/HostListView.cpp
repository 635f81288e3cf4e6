/*
 * Lists host folders and project archives in a tree and handles selection, renaming, deletion,
 * memo editing, context menus and drag-and-drop for them. Clicks arrive through itemSelected. It
 * uses mLastClickedName to turn a second click on a lone selected item into a rename, and on a
 * right-click it shows ContextMenu and passes the chosen id to popupMenuSelected. Folder opening
 * and favourite requests go to mPanel as CHostListItemSelectEvent, and listing changes are
 * announced by posting a project event to the top window. Drops from the card browser become
 * backups into DropTargetFolder, while drops from other applications only show what was dropped
 * and where.
 */
#include "HostListView.h"

#include "CFListView.h"
#include "HostListItem.h"
#include "HostListItemSelectEvent.h"
#include "KDADefs.h"
#include "KXUtils.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "StorageKOBFile.h"
#include "StorageKOBFileException.h"

#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <new>
#include <vector>

namespace {

// The only format accepted on drops, and the one set on outgoing drags even when they carry no
// archive.
const QString kUriList = QStringLiteral("text/uri-list");
const QString kItemRenamed = QStringLiteral("Item renamed");
const QString kMemoMember = QStringLiteral("memo.txt");
const QString kEditMemoTitle = QStringLiteral("Edit Memo");

QPixmap Picture(const char* inName)
{
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

// Yields null for tree items that are not CHostListItem, so each caller's null check also filters
// out foreign items.
CHostListItem* HostItem(QTreeWidgetItem* inItem)
{
    return dynamic_cast<CHostListItem*>(inItem);
}

} // namespace

CHostListView::CHostListView(QWidget* inParent, QObject* inPanel)
    : CBrowserListView(inParent)
    , mPanel(inPanel)
    , mFoldersOnly(false)
    , mPopup(nullptr)
{
    // Top-level items get no branch decoration; the single top item is the browsed folder itself.
    setRootIsDecorated(false);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* inItem, int) { slotFolderDoubleClicked(inItem); });
    // Copies Qt's expand and collapse state into the item's own open flag, skipping items of other
    // types.
    connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* inItem) {
        if (CHostListItem* item = HostItem(inItem))
            item->setOpen(true);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* inItem) {
        if (CHostListItem* item = HostItem(inItem))
            item->setOpen(false);
    });
}

void CHostListView::SetCardBrowser(CCFListView* inBrowser)
{
    mCardBrowser = inBrowser;
}

tToken CHostListView::TargetMixer() const
{
    // Without a card browser this gives kNoToken, which makes the double-click restore skip its
    // work.
    return mCardBrowser ? mCardBrowser->GetMixerToken() : kNoToken;
}

QList<CHostListItem*> CHostListView::GetSelectedItemList() const
{
    QList<CHostListItem*> items;
    // The iterator needs a non-const tree; the Selected flag walks only selected items, in tree
    // order.
    for (QTreeWidgetItemIterator it(const_cast<CHostListView*>(this), QTreeWidgetItemIterator::Selected); *it; ++it) {
        if (CHostListItem* item = HostItem(*it))
            items.append(item);
    }
    return items;
}

// The first top-level item stands for the folder being browsed, and the other lookups of the
// current folder go through it.
CHostListItem* CHostListView::TopItem() const
{
    return HostItem(topLevelItem(0));
}

QString CHostListView::CurrentBrowsePath() const
{
    const CHostListItem* top = TopItem();
    return top != nullptr ? top->GetFullName() : QString();
}

// Joins the texts of the item and its ancestors below the root with '/', then puts the root's text
// in front with no separator. Root "/home/u/", folder "A" and file "b.kob" give "/home/u/A/b.kob".
// A null item gives an empty string, and the root alone gives its own text.
QString CHostListView::getFullPath(const CHostListItem* inItem) const
{
    QStringList names;
    const QTreeWidgetItem* item = inItem;
    while (item != nullptr && item->parent() != nullptr) {
        names.prepend(item->text(0));
        item = item->parent();
    }
    const QString root = item != nullptr ? item->text(0) : QString();
    return root + names.join(QLatin1Char('/'));
}

// Picks the folder a drop lands in. Empty space gives the top item's text, the root gives its full
// name and a directory gives its path plus '/'. A file gives its parent's full name, so dropping
// onto a project puts the backup beside it, or an empty string if the parent is not a host item.
QString CHostListView::DropTargetFolder(const CHostListItem* inItem) const
{
    if (inItem == nullptr) {
        const CHostListItem* top = TopItem();
        return top != nullptr ? top->text(0) : QString();
    }
    if (inItem->IsRoot())
        return inItem->GetFullName();
    if (inItem->IsDirectory())
        return getFullPath(inItem) + QLatin1Char('/');
    const CHostListItem* parent = dynamic_cast<const CHostListItem*>(inItem->parent());
    return parent != nullptr ? parent->GetFullName() : QString();
}

void CHostListView::itemSelected(Qt::MouseButton inButton, QTreeWidgetItem* inTreeItem, const QPoint& inGlobalPos, int)
{
    CHostListItem* item = HostItem(inTreeItem);
    if (item != nullptr && !item->IsFile())
        mSelectedFolder = item->GetFullName();
    // An empty selection forgets the last click, so the next click cannot start a rename.
    if (selectedItems().isEmpty())
        mLastClickedName.clear();
    const CHostListItem* top = TopItem();
    // After a click on the top item, the next click of either button only records its item's name
    // and returns, with no rename and no menu.
    if (top != nullptr && mLastClickedName == top->text(0)) {
        mLastClickedName = item != nullptr ? item->text(0) : QString();
        return;
    }
    // A second left click on an item that is already the lone selection, with the same name as the
    // last click, starts a rename. For example, clicking "a.kob" selects it and records the name,
    // and clicking it again renames it.
    if (inButton == Qt::LeftButton && item != nullptr) {
        if (!item->isSelected()) {
            mLastClickedName.clear();
        } else if (item->text(0) == mLastClickedName && selectedItems().size() == 1) {
            startRenameOf(item);
        }
        mLastClickedName = item->text(0);
    } else if (inButton == Qt::RightButton) {
        if (item != nullptr && !item->IsFile())
            mSelectedFolder = item->GetFullName();
        // exec runs a nested event loop; mPopup points at the menu only for that time, and the
        // unique_ptr frees it on return.
        std::unique_ptr<QMenu> menu = ContextMenu(item);
        mPopup = menu.get();
        QAction* chosen = menu->exec(inGlobalPos);
        mPopup = nullptr;
        if (chosen != nullptr)
            popupMenuSelected(chosen->data().toInt());
    }
}

// Non-file items get "Add to Browser Menu", and archive files get delete and memo entries. Every
// menu ends with Refresh, so a click on empty space offers only that.
std::unique_ptr<QMenu> CHostListView::ContextMenu(const CHostListItem* inItem)
{
    std::unique_ptr<QMenu> menu(new QMenu(this));
    if (inItem != nullptr && !inItem->IsFile()) {
        menu->addAction(QStringLiteral("Add to Browser Menu"))->setData(int(kMenu_AddToBrowserMenu));
        menu->addSeparator();
    } else if (inItem != nullptr && CHostListItem::IsArchiveName(inItem->GetFullName())) {
        menu->addAction(QStringLiteral("Delete Project"))->setData(int(kMenu_DeleteProject));
        menu->addAction(tr("Edit Project Memo"))->setData(int(kMenu_EditMemo));
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Refresh"))->setData(int(kMenu_Refresh));
    return menu;
}

void CHostListView::slotFolderDoubleClicked(QTreeWidgetItem* inTreeItem)
{
    CHostListItem* item = HostItem(inTreeItem);
    // The root cannot be opened or restored from a double-click.
    if (item == nullptr || item->IsRoot())
        return;
    if (item->IsDirectory()) {
        CHostListItemSelectEvent::Post(mPanel, CHostListItemSelectEvent::kHostListItemSelect_OpenFolder,
                                       item->GetFullName());
        return;
    }
    // Any other item is handed to the project manager for restore, but only when a target mixer
    // exists and is running the mixer OS.
    const tToken token = TargetMixer();
    if (token != kNoToken && CConnectionManager::Instance().IsRunningMixerOS(token))
        CProjectManager::Instance().RestoreProjects(token, QStringList{item->GetFullName()});
}

void CHostListView::listItemRenamed(QTreeWidgetItem* inTreeItem, int inColumn, const QString& inText)
{
    CHostListItem* item = HostItem(inTreeItem);
    if (item == nullptr)
        return;
    // A refused rename with an empty reason fails silently; only a non-empty reason is shown.
    if (item->renameEnabled(inColumn)) {
        QString refusal;
        if (!item->RenameTo(inText, &refusal) && !refusal.isEmpty())
            CProjectPrompts::Instance().Inform(window(), QStringLiteral("Rename"), refusal);
    }
    // Posted whether or not the rename happened, so the listing is rebuilt from disk either way;
    // rename is then switched off so later clicks do not edit the cell.
    postItemRenamed();
    item->setRenameEnabled(inColumn, false);
}

void CHostListView::popupMenuSelected(int inId)
{
    switch (inId) {
    case kMenu_Refresh:
        // Refresh reuses the host-list-changed notification that a rename sends.
        postItemRenamed();
        break;
    case kMenu_DeleteProject:
        deleteCurrentSelection();
        break;
    case kMenu_EditMemo:
        EditProjectMemo();
        break;
    case kMenu_AddToBrowserMenu:
        // mSelectedFolder was set by itemSelected just before the menu opened, since this entry
        // appears only for non-file items.
        CHostListItemSelectEvent::Post(mPanel, CHostListItemSelectEvent::kHostListItemSelect_AddFavItem,
                                       mSelectedFolder);
        break;
    default:
        break;
    }
}

void CHostListView::EnableRenameMode()
{
    const QList<CHostListItem*> selected = GetSelectedItemList();
    // Only the first selected item is renamed, and never the root.
    if (!selected.isEmpty() && !selected.first()->IsRoot())
        startRenameOf(selected.first());
}

void CHostListView::startRenameOf(CHostListItem* inItem)
{
    // Editing is enabled on column 0 just for this edit; listItemRenamed turns it off again.
    inItem->setRenameEnabled(0, true);
    inItem->startRename(0);
}

// Returns 0 with no prompt if nothing is selected or any selected item is not a file, so folders
// are never deleted and a mixed selection is refused whole. After a confirmed delete it returns -1
// if any chosen file no longer exists, otherwise 0.
int CHostListView::deleteCurrentSelection()
{
    const QList<CHostListItem*> selected = GetSelectedItemList();
    if (selected.isEmpty())
        return 0;
    for (const CHostListItem* item : selected) {
        if (!item->IsFile())
            return 0;
    }

    bool confirmed = false;
    // Up to kMaxNamesInBox names fit in a plain confirmation; a longer selection is shown as an
    // indented list instead.
    if (selected.size() <= kMaxNamesInBox) {
        QString text = QStringLiteral("Are you sure you want to delete ");
        text += selected.size() == 1 ? QStringLiteral("this project?") : QStringLiteral("these projects?");
        text += QStringLiteral("\n\n");
        for (const CHostListItem* item : selected)
            text += item->GetName() + QLatin1Char('\n');
        confirmed = CProjectPrompts::Instance().Confirm(window(), QStringLiteral("Delete project"), text);
    } else {
        QStringList lines;
        for (const CHostListItem* item : selected)
            lines << QStringLiteral("     ") + item->GetName();
        confirmed = CProjectPrompts::Instance().AskList(
            window(), QStringLiteral("Delete?"), QStringLiteral("Are you sure you want to delete these projects?"),
            lines, false);
    }

    int result = 0;
    if (confirmed) {
        for (const CHostListItem* item : selected) {
            QFile file(item->GetFullName());
            if (!file.exists())
                result = -1;
            else
                file.remove();
        }
    }
    // Sent once the prompt is answered, even when the user declines.
    postItemRenamed();
    return result;
}

// Opens the archive read-only, finds the memo member of its project folder and reads exactly its
// size. It keeps the bytes before the first NUL, decodes them as Latin-1 and trims trailing
// spaces. A missing memo member still returns true with an empty memo, while an invalid or
// unopenable archive returns false.
bool CHostListView::ReadArchiveMemo(const QString& inArchive, QString& outMemo)
{
    outMemo.clear();
    try {
        CStorageKOBFile archive(inArchive);
        if (!archive.IsValid() || !archive.OpenReadOnly())
            return false;
        // The project's own memo, not one of a sub-folder: the one that a
        // save replaces.
        unsigned long size = 0;
        if (archive.FindExactly(MemoMemberPath(archive), &size)) {
            const QByteArray bytes = archive.read(qint64(size));
            // A short read is raised as an archive error so that the catch below clears the memo
            // and returns false.
            if (bytes.size() != qint64(size))
                throw CStorageKOBFileException();
            // Bytes "abc\0\0" give "abc"; without a NUL all bytes are used.
            const qsizetype zero = bytes.indexOf('\0');
            outMemo = QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
        }
        archive.Close();
    } catch (const CStorageKOBFileException&) {
        outMemo.clear();
        return false;
    } catch (const std::bad_alloc&) {
        // A memo too large to hold: nothing to edit.
        outMemo.clear();
        return false;
    }
    NKXUtils::TrimSpacesFromEnd(outMemo);
    return true;
}

// Returns false with a reason when it fails. An open failure reports the archive's errorString, an
// archive exception reports its Reason decoded as local 8-bit, and memory exhaustion reports a
// fixed text. outReason may be null.
bool CHostListView::WriteArchiveMemo(const QString& inArchive, const QString& inMemo, QString* outReason)
{
    try {
        CStorageKOBFile archive(inArchive);
        if (!archive.OpenReadOnly()) {
            if (outReason != nullptr)
                *outReason = archive.errorString();
            return false;
        }
        archive.WriteFile(MemoMemberPath(archive), inMemo);
    } catch (const CStorageKOBFileException& e) {
        if (outReason != nullptr)
            *outReason = QString::fromLocal8Bit(e.Reason().c_str());
        return false;
    } catch (const std::bad_alloc&) {
        // The archive is rewritten beside itself: it is still whole.
        if (outReason != nullptr)
            *outReason = QStringLiteral("out of memory");
        return false;
    }
    return true;
}

QString CHostListView::MemoMemberPath(CStorageKOBFile& ioArchive)
{
    // Reading and writing both use this path, so they address the same memo member inside the
    // project folder.
    return ioArchive.ProjectFolder() + QLatin1Char('/') + kMemoMember;
}

// Works on the first selected item only, and that item must be a readable regular file. A read
// failure warns and stops, cancelling the editor writes nothing, and a write failure warns with
// the path and any reason.
void CHostListView::EditProjectMemo()
{
    const QList<CHostListItem*> selected = GetSelectedItemList();
    if (selected.isEmpty())
        return;
    const QString path = selected.first()->GetFullName();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return;
    QString memo;
    if (!ReadArchiveMemo(path, memo)) {
        CProjectPrompts::Instance().Warn(window(), kEditMemoTitle,
                                         QStringLiteral("This appears to be an invalid project file. Unable to "
                                                        "edit its memo."));
        return;
    }
    if (!CProjectPrompts::Instance().EditMemo(this, memo))
        return;
    QString reason;
    if (!WriteArchiveMemo(path, memo, &reason)) {
        // The archive is kept as it was; the user learns which and why.
        QString text = QStringLiteral("There was an error when writing the memo to the KOB file.\n\n") + path;
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
        CProjectPrompts::Instance().Warn(window(), kEditMemoTitle, text);
    }
}

void CHostListView::postItemRenamed()
{
    // CMainWindow::customEvent answers this kind by refreshing the host browser.
    CProjectEvent::Post(window(), kItemRenamed, CProjectEvent::kProjectEvent_HostListChanged, 0);
}

bool CHostListView::mayDragFrom(const QTreeWidgetItem* inItem) const
{
    // Only host items may start a drag.
    return HostItem(const_cast<QTreeWidgetItem*>(inItem)) != nullptr;
}

// Only directories update mSelectedFolder here, while itemSelected takes any non-file item.
void CHostListView::pressedOn(QTreeWidgetItem* inItem)
{
    CHostListItem* item = HostItem(inItem);
    if (item != nullptr && item->IsDirectory())
        mSelectedFolder = item->GetFullName();
}

// Only archive names that exist on disk become URLs. With none, the drag still starts and carries
// an empty uri-list, so targets see the format but find no URLs. Copy is the default action.
void CHostListView::startDragOut()
{
    QList<QUrl> urls;
    for (const CHostListItem* item : GetSelectedItemList()) {
        const QString path = item->GetFullName();
        if (CHostListItem::IsArchiveName(path) && QFileInfo::exists(path))
            urls << QUrl::fromLocalFile(path);
    }
    QMimeData* data = new QMimeData;
    if (urls.isEmpty())
        data->setData(kUriList, QByteArray());
    else
        data->setUrls(urls);
    QDrag* drag = new QDrag(viewport());
    drag->setMimeData(data);
    drag->setPixmap(Picture("proj_normal16.png"));
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

void CHostListView::deleteKeyPressed()
{
    deleteCurrentSelection();
}

void CHostListView::dragEnterEvent(QDragEnterEvent* inEvent)
{
    const Qt::DropAction action = inEvent->proposedAction();
    // Entry is accepted only for uri-list data with a copy, move or link proposal; move events
    // below check only the format.
    if (inEvent->mimeData()->hasFormat(kUriList) &&
        (action == Qt::CopyAction || action == Qt::MoveAction || action == Qt::LinkAction))
        inEvent->acceptProposedAction();
    else
        inEvent->ignore();
}

void CHostListView::dragMoveEvent(QDragMoveEvent* inEvent)
{
    if (inEvent->mimeData()->hasFormat(kUriList))
        inEvent->accept();
    else
        inEvent->ignore();
}

void CHostListView::dragLeaveEvent(QDragLeaveEvent* inEvent)
{
    inEvent->accept();
}

void CHostListView::dropEvent(QDropEvent* inEvent)
{
    if (!inEvent->mimeData()->hasFormat(kUriList)) {
        inEvent->ignore();
        return;
    }
    // The drop is accepted before its source is examined, so a drop that is then ignored below
    // still reports success to the dragging side.
    inEvent->acceptProposedAction();
    const CHostListItem* target = HostItem(itemAt(inEvent->position().toPoint()));
    QObject* source = inEvent->source();
    // Qt gives no source object for drags from other applications.
    if (source == nullptr) {
        dropFromOtherApplication(inEvent);
        return;
    }
    // In-process drags go on only when their source's parent is the card browser and is named
    // "CFListView"; a drag from this view's own viewport falls out here and does nothing.
    if (!mCardBrowser || source->parent() != mCardBrowser.data() ||
        source->parent()->objectName() != QLatin1String("CFListView"))
        return;
    BackupCardSelection(target);
}

// Collects the names of the selected card items that have a parent, so top-level card items are
// skipped, and backs them up from the target mixer into the drop folder.
void CHostListView::BackupCardSelection(const CHostListItem* inTarget)
{
    if (!mCardBrowser)
        return;
    QStringList names;
    for (const QTreeWidgetItem* item : mCardBrowser->GetSelectedItemList(false)) {
        if (item->parent() != nullptr)
            names << mCardBrowser->getItemName(item);
    }
    if (!names.isEmpty())
        CProjectManager::Instance().BackupProjects(TargetMixer(), names, DropTargetFolder(inTarget));
}

void CHostListView::dropFromOtherApplication(QDropEvent* inEvent)
{
    QStringList archives;
    // Matches on the whole URL text, scheme included, not on a local file path.
    for (const QUrl& url : inEvent->mimeData()->urls()) {
        const QString text = url.toString();
        if (CHostListItem::IsArchiveName(text))
            archives << text;
    }
    if (archives.isEmpty())
        return;
    QString action;
    switch (inEvent->dropAction()) {
    case Qt::CopyAction:
    case Qt::MoveAction:
        action = QStringLiteral("Backup");
        break;
    case Qt::LinkAction:
        action = QStringLiteral("Link");
        break;
    default:
        action = QStringLiteral("Unknown");
        break;
    }
    const CHostListItem* target = HostItem(itemAt(inEvent->position().toPoint()));
    const CHostListItem* top = TopItem();
    // Unlike DropTargetFolder, a file under the pointer is shown by its own path, not its folder.
    const QString where = target != nullptr ? getFullPath(target) : (top != nullptr ? top->text(0) : QString());
    QString text = action + QStringLiteral("\n\n");
    for (const QString& archive : archives)
        text += archive + QLatin1Char('\n');
    text += QStringLiteral("\nTo\n\n   %1").arg(where);
    // Only shows what was dropped and where; no file is copied here.
    CProjectPrompts::Instance().Ask(window(), QStringLiteral("Drop target"), text, QStringLiteral("OK"));
}
