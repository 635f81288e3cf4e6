#pragma once

#include <QStyledItemDelegate>

// The browsers' in-place rename box: a line editor that takes only names
// without \ / : * ? " < > | and at least one character. What the user
// confirms goes to renamed(); the model is left to the list. A text that its
// column cuts short shows whole in the item's tooltip.
class CRenameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static const char* const kNamePattern;

    explicit CRenameDelegate(QObject* inParent);

    QWidget* createEditor(QWidget* inParent, const QStyleOptionViewItem& inOption,
                          const QModelIndex& inIndex) const override;
    void setModelData(QWidget* inEditor, QAbstractItemModel* inModel, const QModelIndex& inIndex) const override;
    bool helpEvent(QHelpEvent* inEvent, QAbstractItemView* inView, const QStyleOptionViewItem& inOption,
                   const QModelIndex& inIndex) override;

    // The item's whole text when the rectangle of inOption cuts it short;
    // empty when it shows whole.
    QString CutText(const QStyleOptionViewItem& inOption, const QModelIndex& inIndex) const;

signals:
    void renamed(const QModelIndex& inIndex, const QString& inText) const;
};
