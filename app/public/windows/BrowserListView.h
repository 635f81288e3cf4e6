#pragma once

#include <QPoint>
#include <QTreeWidget>

// What the card and host browsers share: extended selection, drops, the
// in-place rename box, the keys (Delete deletes, F2 renames), and drags
// that start only from a press on an item (never from its tree decoration)
// and never extend the selection.
class CBrowserListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CBrowserListView(QWidget* inParent);

    virtual void EnableRenameMode() = 0;

    // The first column, the name, takes the width the others leave and a
    // long name is cut in the middle (its tooltip shows it whole), so that
    // the other columns stay in sight.
    void StretchNameColumn();

public slots:
    // A click, reported when its button is released.
    virtual void itemSelected(Qt::MouseButton inButton, QTreeWidgetItem* inItem, const QPoint& inGlobalPos,
                              int inColumn) = 0;
    // The rename box's confirmed text.
    virtual void listItemRenamed(QTreeWidgetItem* inItem, int inColumn, const QString& inText) = 0;

protected:
    // Whether a press on the item may start a drag.
    virtual bool mayDragFrom(const QTreeWidgetItem* inItem) const = 0;
    // A press armed a drag and the pointer moved far enough.
    virtual void startDragOut() = 0;
    virtual void deleteKeyPressed() = 0;
    // The item under a press that may start a drag, before the drag.
    virtual void pressedOn(QTreeWidgetItem* inItem);

    void mousePressEvent(QMouseEvent* inEvent) override;
    void mouseMoveEvent(QMouseEvent* inEvent) override;
    void mouseReleaseEvent(QMouseEvent* inEvent) override;
    void keyPressEvent(QKeyEvent* inEvent) override;
    void startDrag(Qt::DropActions inActions) override;

private slots:
    void renameCommitted(const QModelIndex& inIndex, const QString& inText);

private:
    bool onTreeDecoration(const QPoint& inPos, const QTreeWidgetItem* inItem) const;

    QPoint mPressPos;
    bool mMousePressed;
};
