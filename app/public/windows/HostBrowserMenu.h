#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One place of the Browse menu.
struct CHBMenu {
    QString mTitle;
    QString mPath; // ends with "/"
    int mId = 0;
};

// A mounted volume offered in the Browse menu.
struct stHostVolume {
    QString mName;
    QString mPath;
};

// The host browser's Browse menu: home, Desktop, the mounted volumes and the
// favourite folders (the first five kept from run to run), with commands to
// add the current folder and to remove every favourite.
class CHostBrowserMenu : public QMenu
{
    Q_OBJECT
public:
    enum : int { kHomeId = 0, kDesktopId = 2, kFirstVolumeId = 10, kFirstFavoriteId = 50, kStoredFavorites = 5 };
    typedef std::function<std::vector<stHostVolume>()> tVolumeLister;

    // inPanel is the host browser panel: it answers GetCurrentDir and takes
    // the menu's requests.
    CHostBrowserMenu(QWidget* inParent, QObject* inPanel);

    void UpdateVolumeMenu();
    void AddFavItem(const QString& inPath);
    void StoreFavMenu();

    const std::vector<CHBMenu>& GetPlaces() const { return mPlaces; }
    const QStringList& GetFavorites() const { return mFavorites; }
    QMenu* GetVolumeMenu() const { return mVolumeMenu; }

    // The mounted volumes worth offering: real, ready file systems other than
    // the root. Tests replace the lister.
    static std::vector<stHostVolume> MountedVolumes();
    static void SetVolumeLister(tVolumeLister inLister);

public slots:
    void itemSelected(QAction* inAction);
    void addCurrentFolder();
    void removeAllFavs();
    void openFolder(const QString& inPath);

private:
    void setup();
    QAction* addPlace(QMenu* inMenu, const CHBMenu& inPlace);

    QMenu* mVolumeMenu;
    QObject* mPanel;
    std::vector<CHBMenu> mPlaces;
    QStringList mFavorites;
};
