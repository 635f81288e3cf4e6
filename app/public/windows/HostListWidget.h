/*
 * Declares the host browser panel, which owns the host folder view and the Browse menu and keeps
 * the folders shown as a list with an index into it. The view and the menu hand their requests
 * back to this panel as posted events. The panel also answers the menu's questions about the
 * current folder.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class CHostBrowserMenu;
class CHostListItem;
class CHostListView;
class QMenu;
class QToolBar;
class QToolButton;

// The host browser: Back, Forward, Up and Browse above the host folder view,
// with the history of the folders shown (at most 31 entries).
class CHostListWidget : public QWidget
{
    Q_OBJECT
public:
    enum : int { kMaxHistory = 31 };

    CHostListWidget(QWidget* inParent, const QString& inStartFolder);

    void RefreshHostList();
    // The Browse menu's panel answers this when the menu asks for the folder it shows, as when the
    // current folder is added to the favourites.
    QString GetCurrentDir() const;
    void StoreFavoriteMenuSettings();
    void OpenNewHostList(const QString& inPath);
    void addHistory(const QString& inPath);

    CHostListView* GetHostListView() const { return mView; }
    CHostBrowserMenu* GetBrowseMenu() const { return mBrowseMenu; }
    const QStringList& GetHistory() const { return mHistory; }
    int GetHistoryIndex() const { return mHistoryIndex; }
    QToolButton* GetBackButton() const { return mBackButton; }
    QToolButton* GetForwardButton() const { return mForwardButton; }
    QToolButton* GetUpButton() const { return mUpButton; }
    QToolButton* GetBrowseButton() const { return mBrowseButton; }

public slots:
    void backButtonClicked();
    void forwardButtonClicked();
    void upButtonClicked();
    void menuClicked();
    void recallHistoryIn(int inIndex);
    void updateBackMenu();
    void updateFwdMenu();

protected:
    // Receives the folder view's and the Browse menu's posted requests to open a folder or add a
    // favourite, whose event types are 1000 plus the request's kind.
    void customEvent(QEvent* inEvent) override;

private:
    void initList(const QString& inPath);
    void showFolder(const QString& inPath);
    void updateButtons();

    QWidget* mToolArea;
    QToolBar* mToolBar;
    QToolButton* mBackButton;
    QToolButton* mForwardButton;
    QToolButton* mUpButton;
    QToolButton* mBrowseButton;
    CHostListView* mView;
    CHostListItem* mRootItem;
    QMenu* mBackMenu;
    QMenu* mForwardMenu;
    CHostBrowserMenu* mBrowseMenu;
    QStringList mHistory;
    int mHistoryIndex;
};
