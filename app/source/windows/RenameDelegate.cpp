/*
 * Item delegate that limits in-place renames to a name pattern and reports each accepted name
 * through the renamed signal instead of writing it into the model. The editor's validator checks
 * the name, and setModelData emits renamed only for input the validator accepts. When an item's
 * text is too wide for its cell and the item has no tooltip of its own, hovering shows the whole
 * text.
 */
#include "RenameDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolTip>

// The trailing + requires at least one character, so empty input is never acceptable; path
// separators and the other listed characters are excluded.
const char* const CRenameDelegate::kNamePattern = "[^\\\\/:*?\"<>|]+";

CRenameDelegate::CRenameDelegate(QObject* inParent) : QStyledItemDelegate(inParent)
{
}

QWidget* CRenameDelegate::createEditor(QWidget* inParent, const QStyleOptionViewItem& inOption,
                                       const QModelIndex& inIndex) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(inParent, inOption, inIndex);
    // Only line-edit editors get the validator; any other editor is returned as created.
    if (QLineEdit* line = qobject_cast<QLineEdit*>(editor)) {
        const QRegularExpression pattern(QString::fromLatin1(kNamePattern));
        // Parented to the line edit, so the validator is deleted with the editor.
        line->setValidator(new QRegularExpressionValidator(pattern, line));
    }
    return editor;
}

// The model is never written here: the receiver of renamed carries out the rename.
void CRenameDelegate::setModelData(QWidget* inEditor, QAbstractItemModel*, const QModelIndex& inIndex) const
{
    QLineEdit* line = qobject_cast<QLineEdit*>(inEditor);
    // A name the validator does not take (empty, for one) leaves the item
    // as it was.
    if (line == nullptr || !line->hasAcceptableInput())
        return;
    emit renamed(inIndex, line->text());
}

QString CRenameDelegate::CutText(const QStyleOptionViewItem& inOption, const QModelIndex& inIndex) const
{
    QStyleOptionViewItem option(inOption);
    // Fills the option with the item's display text and font, as the style would draw them.
    initStyleOption(&option, inIndex);
    if (option.text.isEmpty())
        return QString();
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The room the style draws the text in: its rectangle less a margin on
    // either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).width() - 2 * margin;
    // Returns the full text only when it is wider than the room; otherwise an empty string means
    // no tooltip.
    return option.fontMetrics.horizontalAdvance(option.text) > room ? option.text : QString();
}

bool CRenameDelegate::helpEvent(QHelpEvent* inEvent, QAbstractItemView* inView, const QStyleOptionViewItem& inOption,
                                const QModelIndex& inIndex)
{
    if (inEvent != nullptr && inView != nullptr && inEvent->type() == QEvent::ToolTip &&
        inIndex.data(Qt::ToolTipRole).isNull()) {
        const QString whole = CutText(inOption, inIndex);
        if (!whole.isEmpty()) {
            // Passing the item rectangle hides the tip once the cursor leaves that item.
            QToolTip::showText(inEvent->globalPos(), whole, inView->viewport(), inOption.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(inEvent, inView, inOption, inIndex);
}
