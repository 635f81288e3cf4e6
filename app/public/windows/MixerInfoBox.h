#pragma once

#include "ConnectionManager.h"

#include <QGroupBox>

#include <vector>

class CMainWindow;
class QComboBox;
class QLabel;

// "Mixer information": whether consoles are connected, and the list of them
// from which the user makes one the main window's current console.
class CMixerInfoBox : public QGroupBox
{
    Q_OBJECT
public:
    static const char* const kGettingInfoText;
    static const char* const kDisconnectedText;
    static const char* const kConnectedText;

    CMixerInfoBox(QWidget* inParent, CMainWindow* inMainWindow);

    // Places the label and the list and fills them.
    void Init();
    // Reads the connection status: the label, and the list when the number
    // of consoles changed. The entry of the current console is shown.
    void Update();

    QLabel* GetLabel() const { return mLabel; }
    QComboBox* GetList() const { return mList; }
    const std::vector<tToken>& GetTokens() const { return mTokens; }

public slots:
    void newItemSelected(int inIndex);

private:
    CMainWindow* mMainWindow;
    QLabel* mLabel;
    QComboBox* mList;
    std::vector<tToken> mTokens;
};
