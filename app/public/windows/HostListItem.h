#pragma once

#include "CFListViewItem.h"

#include <QString>

#include <cstdint>

class QFileInfo;

// One entry of the host folder view: the folder shown (the top item), one of
// its sub-folders, or a project archive (".kob") in it.
class CHostListItem : public CCFListViewItem
{
public:
    // The top item for a folder path ending with "/"; empty until opened.
    CHostListItem(QTreeWidget* inView, const QString& inPath);
    // A sub-folder or an archive of the parent's folder.
    CHostListItem(CHostListItem* inParent, const QString& inName, bool inIsFile);

    bool IsRoot() const { return mRoot; }
    bool IsFile() const { return mFile; }
    bool IsDirectory() const { return mParent != nullptr && !mFile; }
    // The complete path; a folder's ends with "/".
    QString GetFullName() const;
    const QString& GetName() const { return mName; }
    uint32_t GetSize() const { return mSize; }
    const QString& GetDateText() const { return mDate; }
    bool IsReadable() const { return mReadable; }

    // Only the top item opens: the first time it lists its folder.
    void setOpen(bool inOpen);
    // Lists the folder under this item: sub-folders and ".kob" archives
    // (any case); no dot names, no symbolic links.
    void setupFolders(const QString& inFolder);

    // "<size / 1024> KB".
    static QString fileSize(const QFileInfo& inInfo);
    static QString fileSize(uint32_t inBytes);
    static bool IsArchiveName(const QString& inName);

    // The in-place rename's outcome on the disk; false when the name was
    // refused or the disk kept the old one. inRefusal says why, for a
    // refusal the user should hear of.
    bool RenameTo(const QString& inNewText, QString* outRefusal);

private:
    void setDateTimeStr();
    void Refresh();

    QString mName;
    CHostListItem* mParent;
    QString mRootPath;
    uint32_t mSize;
    QString mDate;
    bool mReadable;
    bool mRoot;
    bool mFile;
};
