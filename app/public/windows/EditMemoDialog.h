#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QTextEdit;
class QVBoxLayout;

// The dialog's form, built in code: a vertical layout holding the memo's
// plain-text editor and the OK and Cancel buttons.
class Ui_EditMemoDialog
{
public:
    QVBoxLayout* vboxLayout = nullptr;
    QTextEdit* memoEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* inDialog);
    void retranslateUi(QDialog* inDialog);
};

// Edits a project's memo. While the user types, the first 16 characters,
// the part the console's display shows, are underlined with dots. Callers
// make one per edit, fill it, run it with exec and read the text back when
// it was accepted:
//
//   CEditMemoDialog dialog(parent);
//   dialog.SetMemoText(memo);
//   if (dialog.exec() == QDialog::Accepted)
//       memo = dialog.MemoText();
class CEditMemoDialog : public QDialog
{
    Q_OBJECT

public:
    // The characters the console's display shows.
    enum : int { kLCDVisibleChars = 16 };

    explicit CEditMemoDialog(QWidget* inParent = nullptr);
    ~CEditMemoDialog() override;

    // The text as plain text, the cursor at its end.
    void SetMemoText(const QString& inText);
    QString MemoText() const;

    QTextEdit* GetEditor() const { return mUi.memoEdit; }

public slots:
    void HilightLCDVisibleText();

private:
    Ui_EditMemoDialog mUi;
};
