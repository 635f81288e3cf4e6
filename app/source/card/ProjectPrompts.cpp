#include "ProjectPrompts.h"

#include "DeleteDialog.h"
#include "EditMemoDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

std::unique_ptr<CProjectPrompts>& Installed()
{
    static std::unique_ptr<CProjectPrompts> sPrompts;
    return sPrompts;
}

void ShowWithOK(QMessageBox::Icon inIcon, QWidget* inParent, const QString& inTitle, const QString& inText)
{
    QMessageBox box(inIcon, inTitle, inText, QMessageBox::NoButton, inParent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::tr("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

CProjectPrompts::~CProjectPrompts() = default;

bool CProjectPrompts::Confirm(QWidget*, const QString&, const QString&)
{
    return false;
}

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
    std::unique_ptr<CProjectPrompts>& prompts = Installed();
    if (!prompts)
        prompts = std::make_unique<CMessageBoxProjectPrompts>();
    return *prompts;
}

void CProjectPrompts::Install(std::unique_ptr<CProjectPrompts> inPrompts)
{
    Installed() = std::move(inPrompts);
}

bool CMessageBoxProjectPrompts::Ask(QWidget* inParent, const QString& inTitle, const QString& inText,
                                    const QString& inAccept)
{
    QMessageBox box(QMessageBox::Information, inTitle, inText, QMessageBox::NoButton, inParent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* cancel = box.addButton(QMessageBox::tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* accept = box.addButton(inAccept, QMessageBox::AcceptRole);
    box.setDefaultButton(accept);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == accept;
}

bool CMessageBoxProjectPrompts::AskList(QWidget* inParent, const QString& inTitle, const QString& inText,
                                        const QStringList& inLines, bool inOKIsDefault)
{
    CDeleteDialog dialog(inParent, inTitle, inText, inLines, inOKIsDefault);
    return dialog.exec() == QDialog::Accepted;
}

void CMessageBoxProjectPrompts::Inform(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    ShowWithOK(QMessageBox::Information, inParent, inTitle, inText);
}

void CMessageBoxProjectPrompts::Critical(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    ShowWithOK(QMessageBox::Critical, inParent, inTitle, inText);
}

bool CMessageBoxProjectPrompts::Confirm(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    QMessageBox box(QMessageBox::Question, inTitle, inText, QMessageBox::NoButton, inParent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* cancel = box.addButton(QMessageBox::tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* ok = box.addButton(QMessageBox::tr("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

void CMessageBoxProjectPrompts::Warn(QWidget* inParent, const QString& inTitle, const QString& inText)
{
    QMessageBox box(QMessageBox::Warning, inTitle, inText, QMessageBox::NoButton, inParent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::tr("&OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

bool CMessageBoxProjectPrompts::EditMemo(QWidget* inParent, QString& ioMemo)
{
    CEditMemoDialog dialog(inParent);
    dialog.SetMemoText(ioMemo);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    ioMemo = dialog.MemoText();
    return true;
}
