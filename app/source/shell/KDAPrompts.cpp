/*
 * Sends the application's prompts through one installed CKDAPrompts object. CMessageBoxPrompts
 * turns each prompt into a ShowMessageBox call and reads the answer from the index of the clicked
 * button.
 */
#include "KDAPrompts.h"

#include "MessageBox.h"

namespace {

// Instance and Install both go through this one type, so they reach the same installed prompts
// object.
typedef CInstalledPrompts<CKDAPrompts, CMessageBoxPrompts> tInstalled;

} // namespace

CKDAPrompts::~CKDAPrompts() = default;

CKDAPrompts& CKDAPrompts::Instance()
{
    return tInstalled::Instance();
}

void CKDAPrompts::Install(std::unique_ptr<CKDAPrompts> inPrompts)
{
    tInstalled::Install(std::move(inPrompts));
}

void CMessageBoxPrompts::Inform(QWidget* inParent, const QString& inTitle, const QString& inText, bool inRichText)
{
    ShowMessageBox(QMessageBox::Information, inParent, inTitle, inText, inRichText ? Qt::RichText : Qt::PlainText,
                   {QMessageBox::tr("OK")}, 0, 0);
}

int CMessageBoxPrompts::CriticalQuit(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    // Quit is the only button, at index 0, and is both default and escape button; the result is 0
    // when it was the clicked button and -1 otherwise.
    return ShowMessageBox(QMessageBox::Critical, inParent, inTitle, inText, Qt::RichText, {QMessageBox::tr("&Quit")}, 0,
                          0) == 0
               ? 0
               : -1;
}

// No is index 0 and Yes is index 1, so only a click on Yes returns true; Enter and Escape both
// pick No, the default and escape button.
bool CMessageBoxPrompts::AskYesNo(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    // The questions name files the user chose: never markup.
    return ShowMessageBox(QMessageBox::Information, inParent, inTitle, inText, Qt::PlainText,
                          {QMessageBox::tr("No"), QMessageBox::tr("Yes")}, 0, 0) == 1;
}
