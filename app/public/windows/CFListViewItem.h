#pragma once

#include <QString>
#include <QTreeWidgetItem>

// An item of the card and host browsers: renamed in place through the list's
// rename delegate, sorted by its texts as the user's locale orders them.
class CCFListViewItem : public QTreeWidgetItem
{
public:
    explicit CCFListViewItem(QTreeWidget* inList);
    explicit CCFListViewItem(QTreeWidgetItem* inParent);

    void setRenameEnabled(int inColumn, bool inEnabled);
    bool renameEnabled(int inColumn) const;
    // Opens the column's editor; the name the item has now is the rename's
    // old name.
    virtual void startRename(int inColumn);
    const QString& oldName() const { return mOldName; }

    bool operator<(const QTreeWidgetItem& inOther) const override;

private:
    int mRenameColumn;
    QString mOldName;
};
