/*
 * Provides a tree list base class whose subclasses supply the hooks for dragging, selection,
 * deletion and renaming. A press on an item that mayDragFrom allows records the position, and a
 * later move past the drag distance calls startDragOut. Every release reports the button, the
 * item, the global point and the column to itemSelected. Outside editing, Delete goes to
 * deleteKeyPressed and F2 goes to EnableRenameMode, and finished edits come back from the rename
 * delegate through listItemRenamed.
 */
#include "BrowserListView.h"

#include "RenameDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

CBrowserListView::CBrowserListView(QWidget* inParent) : QTreeWidget(inParent), mMousePressed(false)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragEnabled(false);
    // No click or key opens an editor on its own; an edit starts only when a subclass makes an
    // item editable and opens the editor itself.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    CRenameDelegate* delegate = new CRenameDelegate(this);
    setItemDelegate(delegate);
    // The delegate's renamed signal carries the edited index and its new text, which
    // renameCommitted passes on as an item and a column.
    connect(delegate, &CRenameDelegate::renamed, this, &CBrowserListView::renameCommitted);
}

void CBrowserListView::StretchNameColumn()
{
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    setTextElideMode(Qt::ElideMiddle);
}

// Does nothing here; a subclass may override it, and it is called after each press that can start
// a drag.
void CBrowserListView::pressedOn(QTreeWidgetItem*)
{
}

void CBrowserListView::renameCommitted(const QModelIndex& inIndex, const QString& inText)
{
    if (QTreeWidgetItem* item = itemFromIndex(inIndex))
        listItemRenamed(item, inIndex.column(), inText);
}

// Finds the indentation strip left of the item's text: one indentation step for each ancestor,
// plus one more when roots are decorated. With an indentation of 20 and decorated roots, a child
// of a top-level item has depth 1, so the strip is 40 wide and x from left to left+39 counts as
// decoration.
bool CBrowserListView::onTreeDecoration(const QPoint& inPos, const QTreeWidgetItem* inItem) const
{
    int depth = 0;
    for (const QTreeWidgetItem* up = inItem->parent(); up != nullptr; up = up->parent())
        ++depth;
    const int left = header()->sectionViewportPosition(0);
    const int strip = indentation() * (depth + (rootIsDecorated() ? 1 : 0));
    return inPos.x() >= left && inPos.x() < left + strip;
}

void CBrowserListView::mousePressEvent(QMouseEvent* inEvent)
{
    // The base handler runs first, so the selection already reflects this press when the hooks
    // run.
    QTreeWidget::mousePressEvent(inEvent);
    const QPoint pos = inEvent->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    if (item != nullptr && mayDragFrom(item) && !onTreeDecoration(pos, item)) {
        mPressPos = pos;
        mMousePressed = true;
        pressedOn(item);
    }
}

void CBrowserListView::mouseMoveEvent(QMouseEvent* inEvent)
{
    // Never the list's own handling: dragging does not extend the selection.
    if (!mMousePressed)
        return;
    // Moves that stay within the platform's drag distance are ignored, so a slightly shaky click
    // never starts a drag.
    if ((inEvent->position().toPoint() - mPressPos).manhattanLength() <= QApplication::startDragDistance())
        return;
    // The flag is cleared before the drag starts, so one press starts at most one drag.
    mMousePressed = false;
    startDragOut();
}

void CBrowserListView::mouseReleaseEvent(QMouseEvent* inEvent)
{
    // Once released, later moves do nothing until a new press sets the flag again.
    mMousePressed = false;
    QTreeWidget::mouseReleaseEvent(inEvent);
    const QPoint pos = inEvent->position().toPoint();
    itemSelected(inEvent->button(), itemAt(pos), inEvent->globalPosition().toPoint(), columnAt(pos.x()));
}

void CBrowserListView::keyPressEvent(QKeyEvent* inEvent)
{
    // While an editor is open, Delete and F2 go to the editor and not to the list.
    if (state() != QAbstractItemView::EditingState) {
        if (inEvent->key() == Qt::Key_Delete) {
            deleteKeyPressed();
            return;
        }
        if (inEvent->key() == Qt::Key_F2) {
            EnableRenameMode();
            return;
        }
    }
    QTreeWidget::keyPressEvent(inEvent);
}

void CBrowserListView::startDrag(Qt::DropActions)
{
    // Drags start from the mouse handlers above only.
}
