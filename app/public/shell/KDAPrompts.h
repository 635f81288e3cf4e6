#pragma once

#include <QString>

#include <memory>

class QWidget;

// The message boxes of the application object and the main window. The real
// ones wait in a nested event loop; tests and the simulated-console runner
// install their own so that nothing waits for a person.
class CKDAPrompts
{
public:
    virtual ~CKDAPrompts();

    // An information box with one "OK" button, waited for. The text is shown
    // as rich text when inRichText is set, else as plain text.
    virtual void Inform(QWidget* inParent, const QString& inTitle, const QString& inText, bool inRichText) = 0;
    // A critical box with the single button "&Quit"; 0 or more when it was
    // closed with that button.
    virtual int CriticalQuit(QWidget* inParent, const QString& inTitle, const QString& inText) = 0;
    // A question with "No" (default and escape) and "Yes"; true for "Yes".
    virtual bool AskYesNo(QWidget* inParent, const QString& inTitle, const QString& inText) = 0;

    // The prompts in use: the message boxes unless replaced.
    static CKDAPrompts& Instance();
    // Takes over the prompts; null puts the message boxes back.
    static void Install(std::unique_ptr<CKDAPrompts> inPrompts);
};

// The toolkit's standard message boxes.
class CMessageBoxPrompts : public CKDAPrompts
{
public:
    void Inform(QWidget* inParent, const QString& inTitle, const QString& inText, bool inRichText) override;
    int CriticalQuit(QWidget* inParent, const QString& inTitle, const QString& inText) override;
    bool AskYesNo(QWidget* inParent, const QString& inTitle, const QString& inText) override;
};
