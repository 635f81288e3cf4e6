#pragma once

#include "BrowserListView.h"
#include "ConnectionManager.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>

class CCFListView;
class CHostListItem;
class CStorageKOBFile;
class QMenu;

// The host folder view: the folder shown as its single top item, with that
// folder's sub-folders and project archives under it. Its selected folder
// receives every backup started from the windows; archives go from it to
// the card by drag or double click, and are renamed, deleted and have their
// memos edited here.
class CHostListView : public CBrowserListView
{
    Q_OBJECT
public:
    enum tMenuId : int { kMenu_Refresh = 1, kMenu_DeleteProject = 2, kMenu_EditMemo = 3, kMenu_AddToBrowserMenu = 20 };
    // At most this many archives are confirmed in a question box; more go to
    // the delete dialog.
    enum : int { kMaxNamesInBox = 20 };

    // inPanel receives the view's requests (open a folder, add a favourite).
    CHostListView(QWidget* inParent, QObject* inPanel);

    void SetCardBrowser(CCFListView* inBrowser);
    // The card browser's console, or none.
    tToken TargetMixer() const;

    void SetDefaultSelection(const QString& inPath) { mSelectedFolder = inPath; }
    const QString& GetSelectedFolderStr() const { return mSelectedFolder; }
    // In list order, the top item included when selected.
    QList<CHostListItem*> GetSelectedItemList() const;
    CHostListItem* TopItem() const;
    QString CurrentBrowsePath() const;
    QString getFullPath(const CHostListItem* inItem) const;
    // A drop from the card browser: its selected projects are backed up into
    // the folder of the item under the pointer.
    void BackupCardSelection(const CHostListItem* inTarget);
    // Where projects dropped on the item go: the folder it is or holds.
    QString DropTargetFolder(const CHostListItem* inItem) const;

    // The pop-up menu for the item under the pointer (none: empty space).
    std::unique_ptr<QMenu> ContextMenu(const CHostListItem* inItem);

    void EnableRenameMode() override;
    // 0, or -1 when an archive had gone before it could be removed.
    int deleteCurrentSelection();
    void EditProjectMemo();

    // The memo of a host archive: false when the archive cannot be read as
    // one (outMemo is then empty). A missing memo is an empty one.
    static bool ReadArchiveMemo(const QString& inArchive, QString& outMemo);
    // Rewrites the archive's memo; false, with the archive as it was, on
    // failure, and why through outReason when that is known (the system's
    // words, or the damage found in the archive).
    static bool WriteArchiveMemo(const QString& inArchive, const QString& inMemo, QString* outReason = nullptr);

public slots:
    void itemSelected(Qt::MouseButton inButton, QTreeWidgetItem* inItem, const QPoint& inGlobalPos,
                      int inColumn) override;
    void slotFolderDoubleClicked(QTreeWidgetItem* inItem);
    void listItemRenamed(QTreeWidgetItem* inItem, int inColumn, const QString& inText) override;
    void popupMenuSelected(int inId);

protected:
    bool mayDragFrom(const QTreeWidgetItem* inItem) const override;
    void pressedOn(QTreeWidgetItem* inItem) override;
    void startDragOut() override;
    void deleteKeyPressed() override;
    void dragEnterEvent(QDragEnterEvent* inEvent) override;
    void dragMoveEvent(QDragMoveEvent* inEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* inEvent) override;
    void dropEvent(QDropEvent* inEvent) override;

private:
    void startRenameOf(CHostListItem* inItem);
    void postItemRenamed();
    void dropFromOtherApplication(QDropEvent* inEvent);
    // "<project folder>/memo.txt" of an open archive; throws as the archive
    // does.
    static QString MemoMemberPath(CStorageKOBFile& ioArchive);

    QObject* mPanel;
    bool mFoldersOnly;
    QPointer<CCFListView> mCardBrowser;
    QString mSelectedFolder;
    QString mLastClickedName;
    QMenu* mPopup;
};
