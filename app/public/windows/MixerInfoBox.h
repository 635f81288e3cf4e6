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
    // After the name of a console that runs its boot loader.
    static const char* const kBootLoaderText;

    CMixerInfoBox(QWidget* inParent, CMainWindow* inMainWindow);

    // Places the label and the list and fills them.
    void Init();
    // Reads the connection status: the label, and the list when the number
    // of consoles changed. The entry of the current console is shown; the
    // label names the console shown, the current one or, with none, the
    // entry the list shows.
    void Update();
    // The console the label names; kNoToken when none.
    tToken GetShownToken() const;

    QLabel* GetLabel() const { return mLabel; }
    QComboBox* GetList() const { return mList; }
    const std::vector<tToken>& GetTokens() const { return mTokens; }

signals:
    // Why the card browser can list no card of the console shown (its boot
    // loader runs); empty when nothing stands in the way.
    void cardHintChanged(const QString& inHint);

public slots:
    void newItemSelected(int inIndex);

private:
    CMainWindow* mMainWindow;
    QLabel* mLabel;
    QComboBox* mList;
    std::vector<tToken> mTokens;
};
