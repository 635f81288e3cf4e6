#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

// The toolkit's standard message box as every prompt of the program shows
// it: its buttons in order, which one is the default and which one Escape
// presses. Returns the index of the button pressed, -1 for none.
int ShowMessageBox(QMessageBox::Icon inIcon, QWidget* inParent, const QString& inTitle, const QString& inText,
                   Qt::TextFormat inFormat, const QStringList& inButtons, int inDefault, int inEscape);

// The prompts in use: the message boxes unless a test or the simulated-console
// runner installed its own.
template <class TPrompts, class TMessageBoxes>
class CInstalledPrompts
{
public:
    static TPrompts& Instance()
    {
        std::unique_ptr<TPrompts>& prompts = Slot();
        if (!prompts)
            prompts = std::make_unique<TMessageBoxes>();
        return *prompts;
    }
    static void Install(std::unique_ptr<TPrompts> inPrompts) { Slot() = std::move(inPrompts); }

private:
    static std::unique_ptr<TPrompts>& Slot()
    {
        static std::unique_ptr<TPrompts> sPrompts;
        return sPrompts;
    }
};
