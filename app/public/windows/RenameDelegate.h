#pragma once

#include <QStyledItemDelegate>

// The browsers' in-place rename box: a line editor that takes only names
// without \ / : * ? " < > | and at least one character. What the user
// confirms goes to renamed(); the model is left to the list.
class CRenameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static const char* const kNamePattern;

    explicit CRenameDelegate(QObject* inParent);

    QWidget* createEditor(QWidget* inParent, const QStyleOptionViewItem& inOption,
                          const QModelIndex& inIndex) const override;
    void setModelData(QWidget* inEditor, QAbstractItemModel* inModel, const QModelIndex& inIndex) const override;

signals:
    void renamed(const QModelIndex& inIndex, const QString& inText) const;
};
