/*
 * Builds a popup menu of places to open in the host file panel: Home, Desktop when present, a
 * Volumes submenu of mounted volumes, and the stored favourite folders. It also offers actions to
 * add the panel's current folder or drop all favourites. Each place is copied into mPlaces and its
 * action carries the index, so itemSelected can find the path and post an open-folder event to the
 * panel. Favourites are read from settings on construction and written back by StoreFavMenu.
 * UpdateVolumeMenu rebuilds everything, and SetVolumeLister can replace the volume scan.
 */
#include "HostBrowserMenu.h"

#include "HostListItemSelectEvent.h"
#include "HostListWidget.h"
#include "KDADefs.h"
#include "KDASettings.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {

// One lister is shared by all menus; while it is empty, MountedVolumes scans QStorageInfo. Set it
// before a menu is made, since the constructor already lists volumes.
CHostBrowserMenu::tVolumeLister& VolumeLister()
{
    static CHostBrowserMenu::tVolumeLister sLister;
    return sLister;
}

// "/media/usb" becomes "/media/usb/"; "/" is unchanged.
QString WithSlash(const QString& inPath)
{
    return inPath.endsWith(QLatin1Char('/')) ? inPath : inPath + QLatin1Char('/');
}

bool FolderExists(const QString& inPath)
{
    return !inPath.isEmpty() && QFileInfo(inPath).isDir();
}

// File systems that hold no user's files.
bool IsPseudoFileSystem(const QByteArray& inType)
{
    // Matched exactly and case-sensitively against the mount's type name.
    static const char* const kPseudo[] = {
        "proc",        "sysfs",   "tmpfs",   "devtmpfs", "devpts",  "cgroup",   "cgroup2",   "securityfs",
        "pstore",      "debugfs", "tracefs", "configfs", "fusectl", "mqueue",   "hugetlbfs", "autofs",
        "binfmt_misc", "bpf",     "overlay", "squashfs", "nsfs",    "efivarfs", "ramfs",     "rpc_pipefs"};
    for (const char* type : kPseudo) {
        if (inType == type)
            return true;
    }
    return false;
}

} // namespace

CHostBrowserMenu::CHostBrowserMenu(QWidget* inParent, QObject* inPanel)
    : QMenu(inParent)
    , mVolumeMenu(new QMenu(this))
    , mPanel(inPanel)
{
    setObjectName(QStringLiteral("HostBrowserMenu"));
    mVolumeMenu->setObjectName(QStringLiteral("DriveMenu"));
    CKDASettings settings;
    for (unsigned slot = 0; slot < kStoredFavorites; ++slot) {
        const QString path = settings.GetFavPath(slot);
        // Slots are read in order, and those marked invalid or whose folder is gone are skipped.
        if (path != QLatin1String(CKDASettings::kInvalidPath) && FolderExists(path))
            mFavorites << path;
    }
    setup();
    connect(this, &QMenu::triggered, this, &CHostBrowserMenu::itemSelected);
}

std::vector<stHostVolume> CHostBrowserMenu::MountedVolumes()
{
    if (VolumeLister())
        return VolumeLister()();
    std::vector<stHostVolume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady() || storage.isRoot() ||
            IsPseudoFileSystem(storage.fileSystemType()))
            continue;
        QString name = storage.displayName();
        // With no display name, the last part of the root path is used: "/media/disk" gives
        // "disk".
        if (name.isEmpty())
            name = QFileInfo(storage.rootPath()).fileName();
        volumes.push_back({name, WithSlash(storage.rootPath())});
    }
    return volumes;
}

void CHostBrowserMenu::SetVolumeLister(tVolumeLister inLister)
{
    VolumeLister() = std::move(inLister);
}

QAction* CHostBrowserMenu::addPlace(QMenu* inMenu, const CHBMenu& inPlace)
{
    mPlaces.push_back(inPlace);
    QAction* action = inMenu->addAction(inPlace.mTitle);
    // The place is found by its index, not its title: a volume called
    // "Home" must open the volume.
    action->setData(static_cast<int>(mPlaces.size() - 1));
    return action;
}

void CHostBrowserMenu::setup()
{
    addPlace(this, {QStringLiteral("Home"), WithSlash(QDir::homePath()), kHomeId});
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && FolderExists(desktop))
        addPlace(this, {QStringLiteral("Desktop"), WithSlash(desktop), kDesktopId});
    addSeparator();

    int count = 0;
    const QPixmap disk(QString::fromLatin1(NKDADefs::ImagePath) + QStringLiteral("harddisk16.png"));
    for (const stHostVolume& volume : MountedVolumes()) {
        // Hidden names and vanished folders are skipped before count grows, so volume ids stay
        // contiguous and the title counts only listed volumes, as in "Volumes(2)".
        if (volume.mName.startsWith(QLatin1Char('.')) || !FolderExists(volume.mPath))
            continue;
        addPlace(mVolumeMenu, {volume.mName, WithSlash(volume.mPath), kFirstVolumeId + count})->setIcon(disk);
        ++count;
    }
    mVolumeMenu->setTitle(QStringLiteral("Volumes(%1)").arg(count));
    addMenu(mVolumeMenu);
    addSeparator();

    // The id follows the favourite's position in mFavorites, so a missing folder leaves a gap; the
    // path serves as both title and path, with no slash added.
    for (int i = 0; i < mFavorites.size(); ++i) {
        if (FolderExists(mFavorites[i]))
            addPlace(this, {mFavorites[i], mFavorites[i], kFirstFavoriteId + i});
    }
    addSeparator();
    QAction* add = addAction(QStringLiteral("Add Current folder"));
    connect(add, &QAction::triggered, this, &CHostBrowserMenu::addCurrentFolder);
    QAction* remove = addAction(QStringLiteral("Remove All Favorites"));
    connect(remove, &QAction::triggered, this, &CHostBrowserMenu::removeAllFavs);
}

void CHostBrowserMenu::UpdateVolumeMenu()
{
    // Actions and mPlaces are cleared together, so action indexes match the new list; mVolumeMenu
    // itself stays a child and is added again by setup.
    mVolumeMenu->clear();
    clear();
    mPlaces.clear();
    setup();
}

void CHostBrowserMenu::AddFavItem(const QString& inPath)
{
    // No duplicate or existence check here, unlike addCurrentFolder.
    mFavorites << inPath;
}

void CHostBrowserMenu::StoreFavMenu()
{
    CKDASettings settings;
    for (int i = 0; i < mFavorites.size(); ++i)
        settings.SetFavPath(mFavorites[i], static_cast<unsigned>(i));
    // Slots past the favourites are emptied, or a stale one would come back
    // as a duplicate at the next start.
    for (int i = mFavorites.size(); i < kStoredFavorites; ++i)
        settings.SetFavPath(QString::fromLatin1(CKDASettings::kInvalidPath), static_cast<unsigned>(i));
}

void CHostBrowserMenu::itemSelected(QAction* inAction)
{
    if (inAction == nullptr || inAction->text().isNull())
        return;
    bool ok = false;
    // QMenu::triggered also reaches here for the favourite commands; they carry no int index, fail
    // the conversion and are ignored.
    const int index = inAction->data().toInt(&ok);
    if (!ok || index < 0 || static_cast<size_t>(index) >= mPlaces.size())
        return;
    const CHBMenu& place = mPlaces[static_cast<size_t>(index)];
    // Checked again on selection, since a volume may have been removed after the menu was built.
    if (FolderExists(place.mPath))
        openFolder(place.mPath);
}

void CHostBrowserMenu::addCurrentFolder()
{
    const CHostListWidget* panel = qobject_cast<const CHostListWidget*>(mPanel);
    if (panel == nullptr)
        return;
    const QString folder = panel->GetCurrentDir();
    // Refuses "/" and any other one-character path, exact-string duplicates and missing folders;
    // the menu shows the addition only after the next UpdateVolumeMenu.
    if (folder.isNull() || folder.size() <= 1 || mFavorites.contains(folder) || !FolderExists(folder))
        return;
    mFavorites << folder;
}

void CHostBrowserMenu::removeAllFavs()
{
    CKDASettings settings;
    // Only slots up to the current count are emptied.
    for (int i = 0; i < mFavorites.size(); ++i)
        settings.SetFavPath(QString::fromLatin1(CKDASettings::kInvalidPath), static_cast<unsigned>(i));
    mFavorites.clear();
}

void CHostBrowserMenu::openFolder(const QString& inPath)
{
    CHostListItemSelectEvent::Post(mPanel, CHostListItemSelectEvent::kHostListItemSelect_OpenFolder, inPath);
}
