/*
 * Supplies the project dialogs through one replaceable prompts object. CProjectPrompts gives
 * fallbacks that decline or forward, and CMessageBoxProjectPrompts shows real message boxes and
 * the delete and memo dialogs. Instance and Install both go through tInstalled, the one
 * CInstalledPrompts type built from these two classes.
 */
#include "ProjectPrompts.h"

#include "DeleteDialog.h"
#include "EditMemoDialog.h"
#include "MessageBox.h"

namespace {

typedef CInstalledPrompts<CProjectPrompts, CMessageBoxProjectPrompts> tInstalled;

} // namespace

CProjectPrompts::~CProjectPrompts() = default;

// Declines by default, so a prompts object without its own Confirm never lets a confirmed action
// go ahead.
bool CProjectPrompts::Confirm(QWidget*, const QString&, const QString&)
{
    return false;
}

// Falls back to Inform, so a warning looks like whatever the object's Inform shows.
void CProjectPrompts::Warn(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    Inform(inParent, inTitle, inText);
}

bool CProjectPrompts::EditMemo(QWidget*, QString&)
{
    return false;
}

CProjectPrompts& CProjectPrompts::Instance()
{
    return tInstalled::Instance();
}

void CProjectPrompts::Install(std::unique_ptr<CProjectPrompts> inPrompts)
{
    tInstalled::Install(std::move(inPrompts));
}

bool CMessageBoxProjectPrompts::Ask(QWidget* inParent, const QString& inTitle, const QString& inText,
                                    const QString& inAccept)
{
    // True only when the result is 1, the position of inAccept after Cancel in the button list.
    return ShowMessageBox(QMessageBox::Information, inParent, inTitle, inText, Qt::PlainText,
                          {QMessageBox::tr("Cancel"), inAccept}, 1, 0) == 1;
}

bool CMessageBoxProjectPrompts::AskList(QWidget* inParent, const QString& inTitle, const QString& inText,
                                        const QStringList& inLines, bool inOKIsDefault)
{
    CDeleteDialog dialog(inParent, inTitle, inText, inLines, inOKIsDefault);
    // Any end of exec other than acceptance counts as a refusal.
    return dialog.exec() == QDialog::Accepted;
}

void CMessageBoxProjectPrompts::Inform(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    ShowMessageBox(QMessageBox::Information, inParent, inTitle, inText, Qt::PlainText, {QMessageBox::tr("OK")}, 0, 0);
}

void CMessageBoxProjectPrompts::Critical(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    ShowMessageBox(QMessageBox::Critical, inParent, inTitle, inText, Qt::PlainText, {QMessageBox::tr("OK")}, 0, 0);
}

bool CMessageBoxProjectPrompts::Confirm(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    // Cancel is at 0 and OK at 1, so only OK gives true.
    return ShowMessageBox(QMessageBox::Question, inParent, inTitle, inText, Qt::PlainText,
                          {QMessageBox::tr("Cancel"), QMessageBox::tr("OK")}, 0, 0) == 1;
}

void CMessageBoxProjectPrompts::Warn(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    ShowMessageBox(QMessageBox::Warning, inParent, inTitle, inText, Qt::PlainText, {QMessageBox::tr("&OK")}, 0, 0);
}

bool CMessageBoxProjectPrompts::EditMemo(QWidget* inParent, QString& ioMemo)
{
    CEditMemoDialog dialog(inParent);
    dialog.SetMemoText(ioMemo);
    // On rejection ioMemo is left as it was; only an accepted dialog's text replaces it.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    ioMemo = dialog.MemoText();
    return true;
}
