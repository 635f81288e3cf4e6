#include "KDAPrompts.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

std::unique_ptr<CKDAPrompts>& Installed()
{
    static std::unique_ptr<CKDAPrompts> sPrompts;
    return sPrompts;
}

} // namespace

CKDAPrompts::~CKDAPrompts() = default;

CKDAPrompts& CKDAPrompts::Instance()
{
    std::unique_ptr<CKDAPrompts>& prompts = Installed();
    if (!prompts)
        prompts = std::make_unique<CMessageBoxPrompts>();
    return *prompts;
}

void CKDAPrompts::Install(std::unique_ptr<CKDAPrompts> inPrompts)
{
    Installed() = std::move(inPrompts);
}

void CMessageBoxPrompts::Inform(QWidget* inParent, const QString& inTitle, const QString& inText, bool inRichText)
{
    QMessageBox box(QMessageBox::Information, inTitle, inText, QMessageBox::NoButton, inParent);
    box.setTextFormat(inRichText ? Qt::RichText : Qt::PlainText);
    box.addButton(QMessageBox::tr("OK"), QMessageBox::AcceptRole);
    box.exec();
}

int CMessageBoxPrompts::CriticalQuit(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    QMessageBox box(QMessageBox::Critical, inTitle, inText, QMessageBox::NoButton, inParent);
    box.setTextFormat(Qt::RichText);
    QPushButton* quit = box.addButton(QMessageBox::tr("&Quit"), QMessageBox::AcceptRole);
    box.setDefaultButton(quit);
    box.setEscapeButton(quit);
    box.exec();
    return box.clickedButton() == quit ? 0 : -1;
}

bool CMessageBoxPrompts::AskYesNo(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    QMessageBox box(QMessageBox::Information, inTitle, inText, QMessageBox::NoButton, inParent);
    QPushButton* no = box.addButton(QMessageBox::tr("No"), QMessageBox::RejectRole);
    QPushButton* yes = box.addButton(QMessageBox::tr("Yes"), QMessageBox::AcceptRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}
