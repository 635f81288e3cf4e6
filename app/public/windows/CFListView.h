#pragma once

#include "BrowserListView.h"
#include "ConnectionManager.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>

class CHostListView;
class CMainWindow;
class CProjectMemo;
class CCFListViewItem;
class QMenu;
struct stProjEntryInfo;

// The card browser: the projects on the current console's card, under one
// item for the card itself. Projects are renamed, deleted, backed up (double
// click, drags onto the host browser) and have their memos edited from
// here; archives dropped onto it are restored. The project manager does the
// work; the browser decides what to ask for and when to refuse.
class CCFListView : public CBrowserListView
{
    Q_OBJECT
public:
    enum tMenuId : int { kMenu_Rename = 0, kMenu_Delete = 1, kMenu_EditMemo = 2 };

    CCFListView(QWidget* inParent, CMainWindow* inMainWindow);
    ~CCFListView() override;

    // The host browser's folder view: the archives selected there are
    // restored by a drop that carries no entries.
    void SetHostView(CHostListView* inView);

    void SetCurrentMixerToken(tToken inToken);
    tToken GetMixerToken() const { return mMixerToken; }
    void CleanUp();
    void UpdateCFProjectList();

    // In list order, the card's own item first; every item with inAll, else
    // the selected ones.
    QList<QTreeWidgetItem*> GetSelectedItemList(bool inAll) const;
    QString getItemName(const QTreeWidgetItem* inItem) const;

    void EnableRenameMode() override;
    void deleteSelectedProject();
    void StartProjectMemoEdit();

    // The item's pop-up menu; none for the card's own item and for a
    // protected project.
    std::unique_ptr<QMenu> ContextMenu(const QTreeWidgetItem* inItem);

    bool isProtectedProjects(const QTreeWidgetItem* inItem) const;
    bool anyProtectedProjects(const QList<QTreeWidgetItem*>& inItems) const;
    bool isCurrentProject(const QTreeWidgetItem* inItem) const;

    // "yyyy/MM/dd, hh:mm" of a card entry's date.
    static QString DateText(const stProjEntryInfo& inEntry);

    // What a drop restores: the local ".kob" files of the list, or with an
    // empty list the archives selected in the host browser.
    void RestoreDropped(const QList<QUrl>& inUrls);
    // Drops of these restore: the ".kob" files (any case) of a list.
    static QStringList ArchivesAmong(const QList<QUrl>& inUrls);

    // Why no card is listed, shown in the empty list; empty for none.
    QString GetEmptyHint() const { return mEmptyHint; }

public slots:
    void itemSelected(Qt::MouseButton inButton, QTreeWidgetItem* inItem, const QPoint& inGlobalPos,
                      int inColumn) override;
    void slotItemDoubleClicked(QTreeWidgetItem* inItem);
    void listItemRenamed(QTreeWidgetItem* inItem, int inColumn, const QString& inText) override;
    void getProjEntryInfoRequested(int inId);
    // The memo read from the card, in the editor; what the user saves goes
    // back to the card.
    void ShowMemoEditor(const QString& inMemo);
    void SetEmptyHint(const QString& inHint);

public:
    // A memo is being read, edited or written.
    bool IsEditingMemo() const;

protected:
    bool mayDragFrom(const QTreeWidgetItem* inItem) const override;
    void startDragOut() override;
    void deleteKeyPressed() override;
    void focusInEvent(QFocusEvent* inEvent) override;
    void focusOutEvent(QFocusEvent* inEvent) override;
    void dragEnterEvent(QDragEnterEvent* inEvent) override;
    void dragMoveEvent(QDragMoveEvent* inEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* inEvent) override;
    void dropEvent(QDropEvent* inEvent) override;
    void paintEvent(QPaintEvent* inEvent) override;

private:
    bool acceptsDrops() const;
    // Whether a drag and drop carries something the card may take: not the
    // card's own projects dragged back onto it.
    bool acceptsDrop(const QDropEvent* inEvent) const;
    void startRenameOf(QTreeWidgetItem* inItem);

    tToken mMixerToken;
    CMainWindow* mMainWindow;
    QPointer<CHostListView> mHostView;
    QString mLastClickedName;
    QString mEmptyHint;
    // Reads and writes the memos: the transfers and their files.
    CProjectMemo* mMemo;
};
