/*
 * Browses one host folder at a time: a toolbar with back, forward, up and browse buttons sits
 * above a CHostListView that shows the folder as a single root item. Navigation keeps a list of
 * visited paths in mHistory with mHistoryIndex marking the current one. Up and folder-open
 * requests add entries through addHistory, while back, forward and the history menus only move the
 * index. The view reports double-clicked folders and favourite requests by posting events that
 * customEvent handles. Each open goes through OpenNewHostList, which refreshes the buttons.
 */
#include "HostListWidget.h"

#include "HostBrowserMenu.h"
#include "HostListItem.h"
#include "HostListItemSelectEvent.h"
#include "HostListView.h"
#include "KDADefs.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPixmap Picture(const char* inName)
{
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

// The picture is tiled as the window brush; without auto-fill the widget would not paint it.
void SetTiledBackground(QWidget* inWidget, const QPixmap& inPicture)
{
    QPalette palette = inWidget->palette();
    palette.setBrush(QPalette::Window, QBrush(inPicture));
    inWidget->setPalette(palette);
    inWidget->setAutoFillBackground(true);
}

// "/a" becomes "/a/" and "/a/" is left as is.
QString WithSlash(const QString& inPath)
{
    return inPath.endsWith(QLatin1Char('/')) ? inPath : inPath + QLatin1Char('/');
}

QToolButton* MakeButton(QToolBar* inBar, const char* inPicture, const char* inDisabled, const QString& inText)
{
    QToolButton* button = new QToolButton(inBar);
    QIcon icon(Picture(inPicture));
    // The disabled picture is optional; without it Qt derives a greyed icon.
    if (inDisabled != nullptr)
        icon.addPixmap(Picture(inDisabled), QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(48, 48));
    button->setText(inText);
    button->setToolTip(inText);
    button->setAutoRaise(true);
    inBar->addWidget(button);
    return button;
}

} // namespace

CHostListWidget::CHostListWidget(QWidget* inParent, const QString& inStartFolder)
    : QWidget(inParent)
    , mRootItem(nullptr)
    , mHistoryIndex(0)
{
    const QPixmap strip = Picture("StripTexture.png");
    SetTiledBackground(this, strip);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);

    mToolArea = new QWidget(this);
    mToolArea->setMinimumSize(400, 66);
    SetTiledBackground(mToolArea, strip);
    QHBoxLayout* areaLayout = new QHBoxLayout(mToolArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    mToolBar = new QToolBar(mToolArea);
    mToolBar->setMovable(false);
    mToolBar->setContentsMargins(0, 0, 0, 0);
    mToolBar->setIconSize(QSize(48, 48));
    areaLayout->addWidget(mToolBar);
    layout->addWidget(mToolArea);
    layout->addSpacing(10);

    mBackMenu = new QMenu(mToolArea);
    mForwardMenu = new QMenu(mToolArea);
    mBackButton = MakeButton(mToolBar, "back48.png", "back_disabled48.png", QStringLiteral("Back"));
    mBackButton->setMenu(mBackMenu);
    // A click steps once, and pressing and holding opens the history menu.
    mBackButton->setPopupMode(QToolButton::DelayedPopup);
    mForwardButton = MakeButton(mToolBar, "forward48.png", "forward_disabled48.png", QStringLiteral("Forward"));
    mForwardButton->setMenu(mForwardMenu);
    mForwardButton->setPopupMode(QToolButton::DelayedPopup);
    mUpButton = MakeButton(mToolBar, "up48.png", nullptr, QStringLiteral("Up"));
    mToolBar->addSeparator();
    mBrowseButton = MakeButton(mToolBar, "history48.png", nullptr, QStringLiteral("Browse"));
    mBrowseButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mBrowseMenu = new CHostBrowserMenu(mToolArea, this);

    connect(mBackButton, &QToolButton::clicked, this, &CHostListWidget::backButtonClicked);
    connect(mForwardButton, &QToolButton::clicked, this, &CHostListWidget::forwardButtonClicked);
    connect(mUpButton, &QToolButton::clicked, this, &CHostListWidget::upButtonClicked);
    connect(mBrowseButton, &QToolButton::clicked, this, &CHostListWidget::menuClicked);
    connect(mBackMenu, &QMenu::aboutToShow, this, &CHostListWidget::updateBackMenu);
    connect(mForwardMenu, &QMenu::aboutToShow, this, &CHostListWidget::updateFwdMenu);
    // Both menus share one handler, because each action stores its history index as data.
    auto recall = [this](QAction* inAction) { recallHistoryIn(inAction->data().toInt()); };
    connect(mBackMenu, &QMenu::triggered, this, recall);
    connect(mForwardMenu, &QMenu::triggered, this, recall);

    // The view gets this widget as its panel, so the events it posts arrive in customEvent.
    mView = new CHostListView(this, this);
    mView->setColumnCount(3);
    mView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date Modified"), QStringLiteral("Size")});
    mView->StretchNameColumn();
    mView->header()->setSortIndicatorShown(true);
    mView->setSortingEnabled(true);
    mView->sortByColumn(0, Qt::AscendingOrder);
    mView->setIndentation(20);
    layout->addWidget(mView);

    initList(WithSlash(inStartFolder));
    updateButtons();
}

// A path that does not exist falls back to the home folder. History restarts with that single
// entry, and the new root becomes the current, selected item.
void CHostListWidget::initList(const QString& inPath)
{
    QString path = inPath;
    if (!QFileInfo::exists(path))
        path = WithSlash(QDir::homePath());
    mHistory = QStringList{path};
    mHistoryIndex = 0;
    showFolder(path);
    mView->setCurrentItem(mRootItem);
    mRootItem->setSelected(true);
    mView->setAllColumnsShowFocus(true);
}

void CHostListWidget::showFolder(const QString& inPath)
{
    // Deleting the old root removes it and its children from the view before the new root is
    // built; history is left alone.
    delete mRootItem;
    mRootItem = new CHostListItem(mView, inPath);
    mRootItem->setOpen(true);
    mView->SetDefaultSelection(inPath);
}

void CHostListWidget::OpenNewHostList(const QString& inPath)
{
    // A path that is not an existing directory leaves the current listing in place, but the
    // buttons are still refreshed.
    if (QFileInfo(inPath).isDir())
        showFolder(WithSlash(inPath));
    updateButtons();
}

void CHostListWidget::RefreshHostList()
{
    // Refresh rebuilds the listing from the root item's own text.
    if (mRootItem != nullptr)
        OpenNewHostList(mRootItem->text(0));
}

QString CHostListWidget::GetCurrentDir() const
{
    return mRootItem != nullptr ? mRootItem->GetFullName() : QString();
}

void CHostListWidget::StoreFavoriteMenuSettings()
{
    mBrowseMenu->StoreFavMenu();
}

// Forward entries past the current one are dropped, the oldest entry goes once the list holds
// kMaxHistory, and the new path becomes current. For example, [A,B,C] at index 0 plus D gives
// [A,D] at index 1.
void CHostListWidget::addHistory(const QString& inPath)
{
    while (mHistory.size() > mHistoryIndex + 1)
        mHistory.removeLast();
    if (mHistory.size() > kMaxHistory - 1)
        mHistory.removeFirst();
    mHistory.append(inPath);
    mHistoryIndex = mHistory.size() - 1;
}

void CHostListWidget::updateButtons()
{
    mBackButton->setEnabled(mHistoryIndex > 0);
    mForwardButton->setEnabled(mHistoryIndex + 1 < mHistory.size());
    QDir folder(GetCurrentDir());
    // QDir::cdUp fails at the file-system root, which disables Up there.
    mUpButton->setEnabled(!GetCurrentDir().isEmpty() && folder.cdUp());
}

void CHostListWidget::backButtonClicked()
{
    if (mHistoryIndex <= 0)
        return;
    --mHistoryIndex;
    OpenNewHostList(mHistory[mHistoryIndex]);
}

void CHostListWidget::forwardButtonClicked()
{
    if (mHistoryIndex + 1 >= mHistory.size())
        return;
    ++mHistoryIndex;
    OpenNewHostList(mHistory[mHistoryIndex]);
}

void CHostListWidget::upButtonClicked()
{
    QDir folder(GetCurrentDir());
    if (GetCurrentDir().isEmpty() || !folder.cdUp())
        return;
    // The parent gets a trailing slash and is recorded in history before it is shown.
    const QString parent = WithSlash(folder.absolutePath());
    addHistory(parent);
    OpenNewHostList(parent);
}

void CHostListWidget::menuClicked()
{
    mBrowseMenu->UpdateVolumeMenu();
    // The menu opens 12 pixels below the button's bottom edge.
    const QPoint at = mBrowseButton->mapToGlobal(QPoint(0, mBrowseButton->height() + 12));
    mBrowseMenu->exec(at);
}

void CHostListWidget::recallHistoryIn(int inIndex)
{
    // Indices outside the history are ignored; a jump only moves the index, so no entries are
    // lost.
    if (inIndex < 0 || inIndex >= mHistory.size())
        return;
    mHistoryIndex = inIndex;
    OpenNewHostList(mHistory[inIndex]);
}

void CHostListWidget::updateBackMenu()
{
    mBackMenu->clear();
    // The back menu lists the nearest entry first: index-1 down to 0.
    for (int i = mHistoryIndex - 1; i >= 0; --i)
        mBackMenu->addAction(mHistory[i])->setData(i);
}

void CHostListWidget::updateFwdMenu()
{
    mForwardMenu->clear();
    for (int i = mHistoryIndex + 1; i < mHistory.size(); ++i)
        mForwardMenu->addAction(mHistory[i])->setData(i);
}

void CHostListWidget::customEvent(QEvent* inEvent)
{
    // Events of other types are ignored.
    const CHostListItemSelectEvent* request = dynamic_cast<const CHostListItemSelectEvent*>(inEvent);
    if (request == nullptr)
        return;
    switch (request->GetKind()) {
    case CHostListItemSelectEvent::kHostListItemSelect_AddFavItem:
        // A favourite is added only for a non-null path that is an existing directory.
        if (!request->GetPath().isNull() && QFileInfo(request->GetPath()).isDir())
            mBrowseMenu->AddFavItem(request->GetPath());
        break;
    case CHostListItemSelectEvent::kHostListItemSelect_OpenFolder:
        addHistory(request->GetPath());
        OpenNewHostList(request->GetPath());
        break;
    default:
        break;
    }
}
