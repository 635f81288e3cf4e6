// The memo editor: its form, and the dotted underline under the first 16
// characters, the part the console's display shows.
#include "EditMemoDialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// For each character of the text: whether it is dotted-underlined.
QString UnderlineMap(const QTextEdit& inEditor)
{
    QString map;
    const QTextDocument* document = inEditor.document();
    // characterCount includes the document's final paragraph separator, so stopping one short
    // covers only the text.
    for (int position = 0; position < document->characterCount() - 1; ++position) {
        // QTextCursor needs a non-const document; the cursor only reads formats.
        QTextCursor cursor(const_cast<QTextDocument*>(document));
        cursor.setPosition(position);
        // Selects exactly one character, so charFormat is the format of that character.
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        // '_' marks a dotted underline, '.' any other style.
        map += cursor.charFormat().underlineStyle() == QTextCharFormat::DotLine ? QLatin1Char('_') : QLatin1Char('.');
    }
    return map;
}

TEST(EditMemoDialogTest, Form)
{
    CEditMemoDialog dialog;
    EXPECT_EQ(QStringLiteral("EditMemoDialog"), dialog.objectName());
    EXPECT_EQ(QStringLiteral("Edit Project Memo"), dialog.windowTitle());
    // Only lower bounds are checked, so the dialog may be larger than 396 by 212.
    EXPECT_GE(dialog.width(), 396);
    EXPECT_GE(dialog.height(), 212);
    const auto* layout = dialog.findChild<QVBoxLayout*>(QStringLiteral("vboxLayout"));
    ASSERT_NE(nullptr, layout);
    EXPECT_EQ(6, layout->spacing());
    EXPECT_EQ(QMargins(9, 9, 9, 9), layout->contentsMargins());
    const auto* editor = dialog.findChild<QTextEdit*>(QStringLiteral("memoEdit"));
    ASSERT_NE(nullptr, editor);
    // The editor does not accept rich text, so what it holds is plain text.
    EXPECT_FALSE(editor->acceptRichText());
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(nullptr, buttons);
    EXPECT_EQ(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, buttons->standardButtons());
    // The editor is the first item of the layout and the buttons the second.
    EXPECT_EQ(0, layout->indexOf(const_cast<QTextEdit*>(editor)));
    EXPECT_EQ(1, layout->indexOf(buttons));

    dialog.SetMemoText(QStringLiteral("text"));
    // result() keeps the outcome of the last button: OK gives Accepted, then Cancel gives
    // Rejected.
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
}

TEST(EditMemoDialogTest, UnderlinesWhatTheDisplayShows)
{
    struct stCase {
        QString mText;
        QString mMap;
    };
    // Only the first 16 positions are dotted: 40 characters give 16 underlined and 24 not, and
    // "0123456789\nabcdefghij" has 21 positions, of which 16 are underlined and 5 are not.
    const stCase cases[] = {
        {QStringLiteral("0123456789"), QString(10, QLatin1Char('_'))},
        {QString(40, QLatin1Char('x')), QString(16, QLatin1Char('_')) + QString(24, QLatin1Char('.'))},
        // The line break counts as one position.
        {QStringLiteral("0123456789\nabcdefghij"), QString(16, QLatin1Char('_')) + QString(5, QLatin1Char('.'))},
        {QString(), QString()},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mText.toStdString());
        CEditMemoDialog dialog;
        dialog.SetMemoText(c.mText);
        EXPECT_EQ(c.mMap, UnderlineMap(*dialog.GetEditor()));
        // The text comes back unchanged, so the underline is formatting only.
        EXPECT_EQ(c.mText, dialog.MemoText());
        // After SetMemoText the cursor stands at the end of the text.
        EXPECT_EQ(c.mText.size(), dialog.GetEditor()->textCursor().position()) << "the cursor at the end";
    }
}

TEST(EditMemoDialogTest, TypingInTheMiddleKeepsTheCursorAndMovesTheUnderline)
{
    CEditMemoDialog dialog;
    // Inserting 3 characters at position 4 of 20 gives 23 characters with the cursor at 7; the
    // underline still covers positions 0 to 15 and leaves the last 7.
    dialog.SetMemoText(QString(20, QLatin1Char('b')));
    QTextEdit* editor = dialog.GetEditor();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(4);
    editor->setTextCursor(cursor);
    editor->insertPlainText(QStringLiteral("NEW"));
    EXPECT_EQ(7, editor->textCursor().position());
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(QStringLiteral("bbbbNEW") + QString(16, QLatin1Char('b')), dialog.MemoText());
    EXPECT_EQ(QString(16, QLatin1Char('_')) + QString(7, QLatin1Char('.')), UnderlineMap(*editor));

    // Deleting from the front brings later characters under the line.
    cursor = editor->textCursor();
    // Removing the first 10 characters leaves 13, all within the first 16, so all are underlined.
    cursor.setPosition(0);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->textCursor().removeSelectedText();
    EXPECT_EQ(QString(13, QLatin1Char('_')), UnderlineMap(*editor));
}

TEST(EditMemoDialogTest, PastedFormattedTextStaysPlain)
{
    CEditMemoDialog dialog;
    dialog.SetMemoText(QStringLiteral("Memo: "));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* data = new QMimeData();
    data->setHtml(QStringLiteral("<b>bold</b> <span style=\"font-size:30pt\">big</span>"));
    data->setText(QStringLiteral("bold big"));
    QGuiApplication::clipboard()->setMimeData(data);
    dialog.GetEditor()->paste();
    // Only the plain text reaches the memo, not the HTML.
    EXPECT_EQ(QStringLiteral("Memo: bold big"), dialog.MemoText());
    const QTextBlock block = dialog.GetEditor()->document()->firstBlock();
    // No fragment of the first block has bold weight after the paste.
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        EXPECT_NE(QFont::Bold, it.fragment().charFormat().fontWeight()) << it.fragment().text().toStdString();
}

TEST(EditMemoDialogTest, CancelLeavesTheCallersText)
{
    const QString memo = QStringLiteral("as it was");
    QString kept = memo;
    CEditMemoDialog dialog;
    dialog.SetMemoText(kept);
    dialog.GetEditor()->insertPlainText(QStringLiteral(" and more"));
    dialog.reject();
    // This is the caller's pattern: the edited text is copied back only on Accepted, so reject
    // keeps the old text.
    if (dialog.result() == QDialog::Accepted)
        kept = dialog.MemoText();
    EXPECT_EQ(memo, kept);
}

} // namespace
