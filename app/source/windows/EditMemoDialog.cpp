/*
 * Shows a small dialog for editing a project memo as plain text, with OK and Cancel buttons wired
 * to accept and reject. Ui_EditMemoDialog builds the widgets. CEditMemoDialog fills and reads the
 * text edit. On every text change it clears all formatting and dot-underlines the leading
 * characters, up to kLCDVisibleChars of them.
 */
#include "EditMemoDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

void Ui_EditMemoDialog::setupUi(QDialog* inDialog)
{
    if (inDialog->objectName().isEmpty())
        inDialog->setObjectName(QStringLiteral("EditMemoDialog"));
    inDialog->resize(396, 212);
    vboxLayout = new QVBoxLayout(inDialog);
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(9, 9, 9, 9);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));

    memoEdit = new QTextEdit(inDialog);
    memoEdit->setObjectName(QStringLiteral("memoEdit"));
    // Pasted rich text arrives as plain text, which matches the plain text that MemoText returns.
    memoEdit->setAcceptRichText(false);
    vboxLayout->addWidget(memoEdit);

    buttonBox = new QDialogButtonBox(inDialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    vboxLayout->addWidget(buttonBox);

    retranslateUi(inDialog);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, inDialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, inDialog, &QDialog::reject);
}

void Ui_EditMemoDialog::retranslateUi(QDialog* inDialog)
{
    inDialog->setWindowTitle(QCoreApplication::translate("EditMemoDialog", "Edit Project Memo"));
}

CEditMemoDialog::CEditMemoDialog(QWidget* inParent) : QDialog(inParent)
{
    mUi.setupUi(this);
    // Grows the dialog only if the layout needs more than the 396 by 212 set in setupUi.
    resize(size().expandedTo(minimumSizeHint()));
    connect(mUi.memoEdit, &QTextEdit::textChanged, this, &CEditMemoDialog::HilightLCDVisibleText);
}

CEditMemoDialog::~CEditMemoDialog() = default;

void CEditMemoDialog::SetMemoText(const QString& inText)
{
    // setPlainText emits textChanged, so the loaded memo is highlighted too; the caret is then
    // moved to the end.
    mUi.memoEdit->setPlainText(inText);
    QTextCursor cursor = mUi.memoEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    mUi.memoEdit->setTextCursor(cursor);
}

QString CEditMemoDialog::MemoText() const
{
    return mUi.memoEdit->toPlainText();
}

void CEditMemoDialog::HilightLCDVisibleText()
{
    // The formatting below changes the document: without this the slot
    // would call itself.
    disconnect(mUi.memoEdit, &QTextEdit::textChanged, this, &CEditMemoDialog::HilightLCDVisibleText);
    // Taken from the edit's own cursor, so the caret can be put back after the separate formatting
    // cursor has moved.
    const int position = mUi.memoEdit->textCursor().position();

    QTextCursor cursor(mUi.memoEdit->document());
    cursor.select(QTextCursor::Document);
    // Every earlier underline is cleared first, so text pushed past the limit by an insertion
    // loses it.
    cursor.setCharFormat(QTextCharFormat());

    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::DotLine);
    // A line break is one position; the document's closing separator is none.
    const int end = qMin(static_cast<int>(kLCDVisibleChars), mUi.memoEdit->document()->characterCount() - 1);
    // For a two-letter memo characterCount is 3, so at most the two letters are underlined.
    cursor.setPosition(0);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(underline);

    QTextCursor restored = mUi.memoEdit->textCursor();
    // Setting the position without KeepAnchor also drops any selection the user had.
    restored.setPosition(position);
    mUi.memoEdit->setTextCursor(restored);
    connect(mUi.memoEdit, &QTextEdit::textChanged, this, &CEditMemoDialog::HilightLCDVisibleText);
}
