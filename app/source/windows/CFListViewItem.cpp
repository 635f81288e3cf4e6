/*
 * Defines a tree row that can be edited in at most one column at a time, remembers its text from
 * before the edit, and sorts by a locale-aware comparison of the list's sort column.
 */
#include "CFListViewItem.h"

#include <QCollator>
#include <QTreeWidget>

// mRenameColumn at -1 means no column may be edited.
CCFListViewItem::CCFListViewItem(QTreeWidget* inList) : QTreeWidgetItem(inList), mRenameColumn(-1)
{
}

CCFListViewItem::CCFListViewItem(QTreeWidgetItem* inParent) : QTreeWidgetItem(inParent), mRenameColumn(-1)
{
}

void CCFListViewItem::setRenameEnabled(int inColumn, bool inEnabled)
{
    if (inEnabled) {
        mRenameColumn = inColumn;
        setFlags(flags() | Qt::ItemIsEditable);
    } else if (mRenameColumn == inColumn) {
        mRenameColumn = -1;
        setFlags(flags() & ~Qt::ItemIsEditable);
    }
}

bool CCFListViewItem::renameEnabled(int inColumn) const
{
    return mRenameColumn == inColumn;
}

void CCFListViewItem::startRename(int inColumn)
{
    QTreeWidget* list = treeWidget();
    if (list == nullptr || !renameEnabled(inColumn))
        return;
    // Saved before the editor opens, so a rejected rename can put this text back.
    mOldName = text(inColumn);
    list->editItem(this, inColumn);
}

bool CCFListViewItem::operator<(const QTreeWidgetItem& inOther) const
{
    const QTreeWidget* list = treeWidget();
    // An item outside any list compares by column 0.
    const int column = list != nullptr ? list->sortColumn() : 0;
    // A single collator with the default locale serves every comparison.
    static const QCollator sCollator;
    return sCollator.compare(text(column), inOther.text(column)) < 0;
}
