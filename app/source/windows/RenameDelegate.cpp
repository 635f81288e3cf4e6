#include "RenameDelegate.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

const char* const CRenameDelegate::kNamePattern = "[^\\\\/:*?\"<>|]+";

CRenameDelegate::CRenameDelegate(QObject* inParent) : QStyledItemDelegate(inParent)
{
}

QWidget* CRenameDelegate::createEditor(QWidget* inParent, const QStyleOptionViewItem& inOption,
                                       const QModelIndex& inIndex) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(inParent, inOption, inIndex);
    if (QLineEdit* line = qobject_cast<QLineEdit*>(editor)) {
        const QRegularExpression pattern(QString::fromLatin1(kNamePattern));
        line->setValidator(new QRegularExpressionValidator(pattern, line));
    }
    return editor;
}

void CRenameDelegate::setModelData(QWidget* inEditor, QAbstractItemModel*, const QModelIndex& inIndex) const
{
    QLineEdit* line = qobject_cast<QLineEdit*>(inEditor);
    // A name the validator does not take (empty, for one) leaves the item
    // as it was.
    if (line == nullptr || !line->hasAcceptableInput())
        return;
    emit renamed(inIndex, line->text());
}
