/*
 * Shows the projects stored on one console's card as a tree: a root row names the device and its
 * volume, with one child row per project showing its date and an icon for current and protected
 * state. SetCurrentMixerToken chooses the console, and each action checks that token against
 * kNoToken before it calls CProjectManager. Clicks, the context menu and keys lead to rename,
 * delete, memo editing and backup. Dropped archive files, or the host browser's selection when a
 * drop names no files, are restored to the card. A hint is painted while the list has no rows.
 */
#include "CFListView.h"

#include "CFListViewItem.h"
#include "HostListItem.h"
#include "HostListView.h"
#include "KDADefs.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "ProjectManager.h"
#include "ProjectMemo.h"
#include "ProjectPrompts.h"
#include "QTUtils.h"

#include <QDateTime>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

namespace {

// MIME type that drops must offer; the outgoing drag sets it with an empty payload.
const QString kUriList = QStringLiteral("text/uri-list");
// A new name must have fewer characters than this to be accepted.
constexpr int kMaxNameLength = 256;
// Around the hint of an empty list.
constexpr int kHintMargin = 12;

QPixmap Picture(const char* inName)
{
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

// Left-pads to two digits with zeros: 7 gives "07" and 12 stays "12".
QString TwoDigits(int inValue)
{
    return QStringLiteral("%1").arg(inValue, 2, 10, QLatin1Char('0'));
}

} // namespace

CCFListView::CCFListView(QWidget* inParent, CMainWindow* inMainWindow)
    : CBrowserListView(inParent)
    , mMixerToken(kNoToken)
    , mMainWindow(inMainWindow)
    , mMemo(new CProjectMemo(this))
{
    setObjectName(QStringLiteral("CFListView"));
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Project Name "), QStringLiteral("Date Modified")});
    StretchNameColumn();
    header()->setSortIndicatorShown(true);
    setSortingEnabled(true);
    // Rows start sorted by name in ascending order; CCFListViewItem compares their text with a
    // collator.
    sortByColumn(0, Qt::AscendingOrder);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* inItem, int) { slotItemDoubleClicked(inItem); });
    // memoRead delivers the memo text that the editor opens with.
    connect(mMemo, &CProjectMemo::memoRead, this, &CCFListView::ShowMemoEditor);
    // A save that failed opens the editor again with what the user typed.
    connect(mMemo, &CProjectMemo::memoKept, this, &CCFListView::ShowMemoEditor);
}

CCFListView::~CCFListView() = default;

// The host view may be null; the double-click backup and the drop fallback both check it before
// use.
void CCFListView::SetHostView(CHostListView* inView)
{
    mHostView = inView;
}

// The list is rebuilt on every call, even when the same token is passed again.
void CCFListView::SetCurrentMixerToken(tToken inToken)
{
    mMixerToken = inToken;
    // Clearing comes first, so a console that fails the checks in UpdateCFProjectList leaves an
    // empty list that shows the hint.
    CleanUp();
    UpdateCFProjectList();
}

void CCFListView::CleanUp()
{
    clear();
    mLastClickedName.clear();
}

void CCFListView::UpdateCFProjectList()
{
    // Nothing is listed without a token, a console running its mixer OS and a valid card.
    if (mMixerToken == kNoToken)
        return;
    CConnectionManager& connections = CConnectionManager::Instance();
    CProjectManager& manager = CProjectManager::Instance();
    if (!connections.IsRunningMixerOS(mMixerToken) || !manager.HasValidCF(mMixerToken))
        return;
    const stCFInfo info = manager.GetCFInfo(mMixerToken);
    const QString current = QString::fromStdString(manager.GetCurrentProjectName(mMixerToken));

    // The root row takes drops but cannot be selected; only the project rows below it are
    // selectable and draggable.
    CCFListViewItem* root = new CCFListViewItem(this);
    root->setText(0, CQTUtils::WToQ(connections.GetDeviceName(mMixerToken)) + QStringLiteral(" [") +
                         QString::fromStdString(info.mVolumeLabel) + QStringLiteral("]"));
    root->setIcon(0, Picture("folder16.png"));
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);

    for (uint32_t i = 0; i < info.mProjectCount; ++i) {
        const stProjEntryInfo entry = manager.GetProjectEntryInfo(mMixerToken, i);
        CCFListViewItem* item = new CCFListViewItem(root);
        const QString name = QString::fromStdString(entry.mName);
        item->setText(0, name);
        item->setText(1, DateText(entry));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        // The current project is matched by its name alone.
        const bool isCurrent = name == current;
        const char* picture = isCurrent ? (entry.mProtected ? "proj_cur_locked16.png" : "proj_cur_normal16.png")
                                        : (entry.mProtected ? "proj_locked16.png" : "proj_normal16.png");
        item->setIcon(0, Picture(picture));
    }
    root->setExpanded(true);
}

// Builds the text from 2000 plus the first field, followed by four fields padded to two digits:
// {24, 3, 7, 9, 5} gives "2024/03/07, 09:05".
QString CCFListView::DateText(const stProjEntryInfo& inEntry)
{
    return QString::number(2000 + inEntry.mDate[0]) + QLatin1Char('/') + TwoDigits(inEntry.mDate[1]) +
           QLatin1Char('/') + TwoDigits(inEntry.mDate[2]) + QStringLiteral(", ") + TwoDigits(inEntry.mDate[3]) +
           QLatin1Char(':') + TwoDigits(inEntry.mDate[4]);
}

// Walks every row in tree order, root included; when inAll is false, only selected rows are kept,
// which the unselectable root never is.
QList<QTreeWidgetItem*> CCFListView::GetSelectedItemList(bool inAll) const
{
    QList<QTreeWidgetItem*> items;
    // The iterator needs a non-const tree, although nothing is changed here.
    for (QTreeWidgetItemIterator it(const_cast<CCFListView*>(this)); *it; ++it) {
        if (inAll || (*it)->isSelected())
            items.append(*it);
    }
    return items;
}

QString CCFListView::getItemName(const QTreeWidgetItem* inItem) const
{
    return inItem != nullptr ? inItem->text(0) : QString();
}

bool CCFListView::isProtectedProjects(const QTreeWidgetItem* inItem) const
{
    if (inItem == nullptr || mMixerToken == kNoToken)
        return false;
    // The manager is asked about a one-name list; a non-empty answer means that project is
    // protected.
    return !CProjectManager::Instance().HasProtectedProjects(mMixerToken, {inItem->text(0)}).isEmpty();
}

bool CCFListView::anyProtectedProjects(const QList<QTreeWidgetItem*>& inItems) const
{
    for (const QTreeWidgetItem* item : inItems) {
        if (isProtectedProjects(item))
            return true;
    }
    return false;
}

bool CCFListView::isCurrentProject(const QTreeWidgetItem* inItem) const
{
    if (inItem == nullptr || mMixerToken == kNoToken)
        return false;
    return inItem->text(0) == QString::fromStdString(CProjectManager::Instance().GetCurrentProjectName(mMixerToken));
}

// A left click on an already selected project that was also the last one clicked starts a rename,
// but only if it is the only selection and is neither current nor protected. A right click opens
// the context menu. Clicks on the root, with no token, or while the manager's status is not 0 do
// nothing.
void CCFListView::itemSelected(Qt::MouseButton inButton, QTreeWidgetItem* inItem, const QPoint& inGlobalPos, int)
{
    // A click that leaves nothing selected forgets the last clicked name.
    if (selectedItems().isEmpty())
        mLastClickedName.clear();
    if (inItem == nullptr || inItem->parent() == nullptr || mMixerToken == kNoToken)
        return;
    if (CProjectManager::Instance().GetStatus(mMixerToken) != 0)
        return;
    if (inButton == Qt::LeftButton) {
        if (!inItem->isSelected()) {
            // A click that leaves the row unselected breaks the click sequence, so the next click
            // cannot start a rename.
            mLastClickedName.clear();
        } else {
            if (inItem->text(0) == mLastClickedName && !isCurrentProject(inItem) && !isProtectedProjects(inItem) &&
                selectedItems().size() == 1)
                startRenameOf(inItem);
            // The name is remembered so that a second click on the same row can start a rename.
            mLastClickedName = inItem->text(0);
        }
    } else if (inButton == Qt::RightButton) {
        // A right click also counts as a click on that row for the next left click.
        mLastClickedName = inItem->text(0);
        std::unique_ptr<QMenu> menu = ContextMenu(inItem);
        if (!menu)
            return;
        // Each action carries its menu id as data, which decides what the chosen entry does.
        if (QAction* chosen = menu->exec(inGlobalPos))
            getProjEntryInfoRequested(chosen->data().toInt());
    }
}

// Returns no menu for the root or for a protected project. Rename and Delete are disabled when any
// selected project is the current one, while the memo entry stays enabled.
std::unique_ptr<QMenu> CCFListView::ContextMenu(const QTreeWidgetItem* inItem)
{
    if (inItem == nullptr || inItem->parent() == nullptr || isProtectedProjects(inItem))
        return nullptr;
    bool anyCurrent = false;
    for (const QTreeWidgetItem* item : selectedItems())
        anyCurrent = anyCurrent || isCurrentProject(item);
    std::unique_ptr<QMenu> menu(new QMenu(this));
    QAction* rename = menu->addAction(QStringLiteral("Rename"));
    rename->setData(int(kMenu_Rename));
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    remove->setData(int(kMenu_Delete));
    menu->addAction(tr("Edit Project Memo"))->setData(int(kMenu_EditMemo));
    rename->setEnabled(!anyCurrent);
    remove->setEnabled(!anyCurrent);
    return menu;
}

void CCFListView::getProjEntryInfoRequested(int inId)
{
    switch (inId) {
    case kMenu_Rename: {
        // Rename acts on the first selected row in tree order, which may not be the row that was
        // right-clicked.
        const QList<QTreeWidgetItem*> selected = GetSelectedItemList(false);
        if (!selected.isEmpty())
            startRenameOf(selected.first());
        break;
    }
    case kMenu_Delete:
        deleteSelectedProject();
        break;
    case kMenu_EditMemo:
        StartProjectMemoEdit();
        break;
    default:
        break;
    }
}

// A double click backs that project up into the folder selected in the host browser, or with an
// empty folder when there is no host view.
void CCFListView::slotItemDoubleClicked(QTreeWidgetItem* inItem)
{
    if (inItem == nullptr || inItem->parent() == nullptr || mMixerToken == kNoToken)
        return;
    const QString folder = mHostView ? mHostView->GetSelectedFolderStr() : QString();
    CProjectManager::Instance().BackupProjects(mMixerToken, QStringList{inItem->text(0)}, folder);
}

void CCFListView::startRenameOf(QTreeWidgetItem* inItem)
{
    // Only project rows of this item type can be renamed, and the parent check below excludes the
    // root.
    CCFListViewItem* item = dynamic_cast<CCFListViewItem*>(inItem);
    if (item == nullptr || item->parent() == nullptr)
        return;
    // The column must be enabled first, because startRename only opens the editor for the enabled
    // column.
    item->setRenameEnabled(0, true);
    item->startRename(0);
}

// F2 renames the first selected row; a protected project anywhere in the selection stops it with a
// message.
void CCFListView::EnableRenameMode()
{
    const QList<QTreeWidgetItem*> selected = GetSelectedItemList(false);
    if (selected.isEmpty())
        return;
    if (anyProtectedProjects(selected)) {
        CProjectPrompts::Instance().Inform(window(), QStringLiteral("Rename"),
                                           QStringLiteral("Can not rename protected project"));
        return;
    }
    if (selected.first()->parent() != nullptr)
        startRenameOf(selected.first());
}

void CCFListView::listItemRenamed(QTreeWidgetItem* inItem, int inColumn, const QString& inText)
{
    CCFListViewItem* item = dynamic_cast<CCFListViewItem*>(inItem);
    if (item == nullptr)
        return;
    // This is the text saved by startRename before the editor opened.
    const QString oldName = item->oldName();
    item->setRenameEnabled(inColumn, false);
    // The new text is set first, so the count below includes this row.
    item->setText(inColumn, inText);
    // This row itself is counted, so a count of 1 means no other row has the name.
    int sameName = 0;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->text(0) == inText)
            ++sameName;
    }
    // Every condition must hold for the rename to go through. Renaming "A" to an existing "B"
    // counts 2 rows, so the row goes back to "A"; an unchanged name is not sent either.
    if (sameName <= 1 && CProjectManager::CheckI11NChar(inText) && inText.size() < kMaxNameLength &&
        mMixerToken != kNoToken && inText != oldName) {
        // On success the row keeps the new text, and the manager renames the project on the card.
        CProjectManager::Instance().RenameProject(mMixerToken, oldName.toStdString(), inText.toStdString());
        return;
    }
    // When any check fails, the old name is put back.
    item->setText(inColumn, oldName);
}

// Deletes the selected projects. A protected project in the selection stops the delete with a
// message, the root stops it silently, and the current project stops it with a warning. A single
// project is confirmed and then deleted under exclusive access, while several are passed to
// DeleteProjects together.
void CCFListView::deleteSelectedProject()
{
    const QList<QTreeWidgetItem*> selected = GetSelectedItemList(false);
    if (selected.isEmpty() || mMixerToken == kNoToken)
        return;
    CProjectPrompts& prompts = CProjectPrompts::Instance();
    if (anyProtectedProjects(selected)) {
        prompts.Inform(window(), QStringLiteral("Delete"), QStringLiteral("Can not delete protected project"));
        return;
    }
    QString text = QStringLiteral("Are you sure you want to delete\n");
    QStringList names;
    for (const QTreeWidgetItem* item : selected) {
        // Checked before anything is deleted, so a rejected selection deletes nothing.
        if (item->parent() == nullptr)
            return;
        if (isCurrentProject(item)) {
            prompts.Warn(window(), QStringLiteral("Delete project"), QStringLiteral("Can't delete current project"));
            return;
        }
        // Each name is added on its own line of the confirmation question.
        text += item->text(0) + QLatin1Char('\n');
        names << item->text(0);
    }
    CProjectManager& manager = CProjectManager::Instance();
    if (names.size() == 1) {
        if (!prompts.Confirm(window(), QStringLiteral("Delete project"), text))
            return;
        // The console's card stays ours from the request to the delete's end.
        CKXCommunicator& communicator = CConnectionManager::Instance().GetKXCommunicator();
        communicator.RequestExclusiveAccess(mMixerToken, NKXProtocol::kAccessTake);
        manager.DeleteProject(mMixerToken, names.first());
        communicator.RequestExclusiveAccess(mMixerToken, NKXProtocol::kAccessReleaseAfterChange);
        return;
    }
    // Several names are handed to the manager in one call, with no confirmation asked in this
    // method.
    manager.DeleteProjects(mMixerToken, names);
}

void CCFListView::StartProjectMemoEdit()
{
    const QList<QTreeWidgetItem*> selected = GetSelectedItemList(false);
    // Only the first selected row's memo is edited, and never the root's.
    if (selected.isEmpty() || mMixerToken == kNoToken || selected.first()->parent() == nullptr)
        return;
    mMemo->StartEdit(mMixerToken, selected.first()->text(0));
}

bool CCFListView::IsEditingMemo() const
{
    // The memo counts as being edited whenever the helper is not idle, which includes while a read
    // or save is still pending.
    return mMemo->GetState() != CProjectMemo::kState_Idle;
}

void CCFListView::ShowMemoEditor(const QString& inMemo)
{
    QString memo = inMemo;
    // When EditMemo returns true, the text in memo is saved; otherwise the edit is cancelled.
    if (CProjectPrompts::Instance().EditMemo(this, memo))
        mMemo->Save(memo);
    else
        mMemo->Cancel();
}

// Keeps only local files whose names IsArchiveName accepts; remote URLs are skipped.
QStringList CCFListView::ArchivesAmong(const QList<QUrl>& inUrls)
{
    QStringList archives;
    for (const QUrl& url : inUrls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (CHostListItem::IsArchiveName(path))
            archives << path;
    }
    return archives;
}

bool CCFListView::acceptsDrops() const
{
    // Drops are accepted only while a console is chosen and running its mixer OS.
    return mMixerToken != kNoToken && CConnectionManager::Instance().IsRunningMixerOS(mMixerToken);
}

bool CCFListView::mayDragFrom(const QTreeWidgetItem* inItem) const
{
    // Only project rows start drags; the root never does.
    return inItem->parent() != nullptr;
}

void CCFListView::startDragOut()
{
    // Project names are no host paths: the list stays empty and the host
    // browser reads this browser's selection.
    QMimeData* data = new QMimeData;
    data->setData(kUriList, QByteArray());
    QDrag* drag = new QDrag(viewport());
    drag->setMimeData(data);
    drag->setPixmap(Picture("proj_normal16.png"));
    // The drag allows only a copy, and exec returns only once the drag has ended.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void CCFListView::deleteKeyPressed()
{
    deleteSelectedProject();
}

// The base handler is not called, so gaining or losing the focus only repaints the list.
void CCFListView::focusInEvent(QFocusEvent*)
{
    // Gaining the focus never chooses a current item.
    viewport()->update();
}

void CCFListView::focusOutEvent(QFocusEvent*)
{
    viewport()->update();
}

bool CCFListView::acceptsDrop(const QDropEvent* inEvent) const
{
    // The card's own drag names no file: taken as a drop, it would restore
    // whatever the host browser has selected.
    const QObject* source = inEvent->source();
    if (source != nullptr && (source == this || source == viewport()))
        return false;
    // Beyond the source check, the payload must offer a URI list and the console must be able to
    // take drops.
    return inEvent->mimeData()->hasFormat(kUriList) && acceptsDrops();
}

void CCFListView::dragEnterEvent(QDragEnterEvent* inEvent)
{
    if (acceptsDrop(inEvent))
        inEvent->acceptProposedAction();
    else
        inEvent->ignore();
}

void CCFListView::dragMoveEvent(QDragMoveEvent* inEvent)
{
    // With no rows, moves are refused, so a drop needs the card's list to be shown.
    if (acceptsDrop(inEvent) && topLevelItemCount() > 0)
        inEvent->acceptProposedAction();
    else
        inEvent->ignore();
}

void CCFListView::dragLeaveEvent(QDragLeaveEvent* inEvent)
{
    // Accepted so that leaving the list needs no further handling.
    inEvent->accept();
}

void CCFListView::dropEvent(QDropEvent* inEvent)
{
    if (!acceptsDrop(inEvent)) {
        inEvent->ignore();
        return;
    }
    inEvent->acceptProposedAction();
    // An empty URL list, such as the host browser's drag, makes RestoreDropped use the host
    // browser's selection.
    RestoreDropped(inEvent->mimeData()->urls());
}

void CCFListView::SetEmptyHint(const QString& inHint)
{
    // The list repaints only when the hint actually changes.
    if (inHint == mEmptyHint)
        return;
    mEmptyHint = inHint;
    viewport()->update();
}

void CCFListView::paintEvent(QPaintEvent* inEvent)
{
    CBrowserListView::paintEvent(inEvent);
    // The hint is drawn only when the list has no rows and the hint text is not empty.
    if (topLevelItemCount() > 0 || mEmptyHint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    // Drawn centered and word-wrapped, 12 pixels inside each edge of the viewport, in the disabled
    // text color.
    painter.drawText(viewport()->rect().adjusted(kHintMargin, kHintMargin, -kHintMargin, -kHintMargin),
                     Qt::AlignCenter | Qt::TextWordWrap, mEmptyHint);
}

void CCFListView::RestoreDropped(const QList<QUrl>& inUrls)
{
    if (!acceptsDrops())
        return;
    QStringList archives;
    // Dropped URLs take precedence; without them, the archive names in the host browser's
    // selection are used.
    if (!inUrls.isEmpty()) {
        archives = ArchivesAmong(inUrls);
    } else if (mHostView) {
        for (const CHostListItem* item : mHostView->GetSelectedItemList()) {
            if (CHostListItem::IsArchiveName(item->GetFullName()))
                archives << item->GetFullName();
        }
    }
    // The manager is called only when at least one archive was found.
    if (!archives.isEmpty())
        CProjectManager::Instance().RestoreProjects(mMixerToken, archives);
}
