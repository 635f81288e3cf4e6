#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

// The questions and messages of the project manager. The real ones are
// modal boxes on the main window; tests install their own so that nothing
// waits for a person.
class CProjectPrompts
{
public:
    virtual ~CProjectPrompts();

    // An information box with the buttons "Cancel" (escape) and inAccept
    // (default); true for inAccept.
    virtual bool Ask(QWidget* inParent, const QString& inTitle, const QString& inText, const QString& inAccept) = 0;
    // The list dialog for long confirmations: the text, one line per list
    // entry, "&Cancel" and "&OK"; true for OK.
    virtual bool AskList(QWidget* inParent, const QString& inTitle, const QString& inText, const QStringList& inLines,
                         bool inOKIsDefault) = 0;
    // A box with one "OK" button: information, or critical.
    virtual void Inform(QWidget* inParent, const QString& inTitle, const QString& inText) = 0;
    virtual void Critical(QWidget* inParent, const QString& inTitle, const QString& inText) = 0;
    // A question with "Cancel" (default and escape) and "OK"; true for OK.
    // Prompts that do not answer it decline.
    virtual bool Confirm(QWidget* inParent, const QString& inTitle, const QString& inText);
    // A warning with the single button "&OK".
    virtual void Warn(QWidget* inParent, const QString& inTitle, const QString& inText);
    // The memo editor, modal, on the memo; true, with the edited memo, when
    // the user saved it. Prompts that do not answer it keep the memo.
    virtual bool EditMemo(QWidget* inParent, QString& ioMemo);

    // The prompts in use: the message boxes unless replaced.
    static CProjectPrompts& Instance();
    // Takes over the prompts; null puts the message boxes back.
    static void Install(std::unique_ptr<CProjectPrompts> inPrompts);
};

// The toolkit's message boxes.
class CMessageBoxProjectPrompts : public CProjectPrompts
{
public:
    bool Ask(QWidget* inParent, const QString& inTitle, const QString& inText, const QString& inAccept) override;
    bool AskList(QWidget* inParent, const QString& inTitle, const QString& inText, const QStringList& inLines,
                 bool inOKIsDefault) override;
    void Inform(QWidget* inParent, const QString& inTitle, const QString& inText) override;
    void Critical(QWidget* inParent, const QString& inTitle, const QString& inText) override;
    bool Confirm(QWidget* inParent, const QString& inTitle, const QString& inText) override;
    void Warn(QWidget* inParent, const QString& inTitle, const QString& inText) override;
    bool EditMemo(QWidget* inParent, QString& ioMemo) override;
};
