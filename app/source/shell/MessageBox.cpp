/*
 * Shows a modal message box whose buttons are named by the caller, and returns the position in
 * that list of the button that closed it.
 */
#include "MessageBox.h"

#include <QPushButton>

#include <vector>

int ShowMessageBox(QMessageBox::Icon inIcon, QWidget* inParent, const QString& inTitle, const QString& inText,
                   Qt::TextFormat inFormat, const QStringList& inButtons, int inDefault, int inEscape)
{
    QMessageBox box(inIcon, inTitle, inText, QMessageBox::NoButton, inParent);
    box.setTextFormat(inFormat);
    std::vector<QPushButton*> buttons;
    for (const QString& text : inButtons)
        buttons.push_back(box.addButton(text, QMessageBox::AcceptRole));
    // An index outside the button list leaves the box's own default or escape handling in place.
    if (inDefault >= 0 && inDefault < static_cast<int>(buttons.size()))
        box.setDefaultButton(buttons[static_cast<size_t>(inDefault)]);
    if (inEscape >= 0 && inEscape < static_cast<int>(buttons.size()))
        box.setEscapeButton(buttons[static_cast<size_t>(inEscape)]);
    box.exec();
    // With buttons {No, Yes}, a click on Yes returns 1; when no listed button was clicked the loop
    // finds nothing and -1 is returned.
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    return -1;
}
