#pragma once

#include "ConnectionManager.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <vector>

class CMainWindow;
class CMidiManager;
class CMixerPopup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nsPref {
inline constexpr const char* kPrefScreenName = "Setting/Preference";
}

// The user's choices outside any one operation: the timecode input and
// whether it is open, the transport console, five behaviour switches, and
// the consoles' clock. The switches' states live in the main window.
class CPreferenceWindow : public QWidget
{
    Q_OBJECT
public:
    CPreferenceWindow(CMainWindow* inMainWindow, Qt::WindowFlags inFlags);

    // Refreshes the transport console list and the timecode input list.
    void SetupMixerMenu();
    // Unless no console was found: the save-sizes box from the main window,
    // and the keyboard focus on "Close".
    void UpdateRequest();
    // The host's time, every 200 ms while shown.
    void TimerUpdate();

    void SetTransportTargetMixer(tToken inToken);
    tToken GetTransportTargetMixer() const;

    bool GetMTCInEnable() const;
    // Sets the check mark, then acts as a click on it.
    void SetMTCInEnable(bool inEnable);
    QString GetCurrentMTCPortName() const;
    // Selects the entry of that MIDI input, when listed and no console's
    // control input.
    void SetMTCInMenu(unsigned inDeviceIndex);
    // The MIDI input of the selected entry (the input count when none).
    unsigned MIDIDeviceIdFromMTCMenuIndex() const;
    // The entry of a listed MIDI input, or -1.
    int MTCMenuIndexFromMIDIDeviceId(unsigned inDeviceIndex) const;

    // The check marks only; the main window keeps the flags.
    void SetSaveWindowBox(bool inOn);
    void SetSplash(bool inOn);
    void SetSkipConfBackupRestore(bool inOn);
    void SetDirectQuit(bool inOn);
    void SetAutoProgressClose(bool inOn);

    // "2007/3/5, 9:04:07".
    static QString HostTimeText(const QDateTime& inTime);
    // The host's clock; tests inject their own.
    using tClock = std::function<QDateTime()>;
    void SetClock(tClock inClock) { mClock = std::move(inClock); }

    // Whether the MIDI input is a connected console's control input.
    static bool IsCommPort(unsigned inDeviceIndex);

    QCheckBox* GetMTCInBox() const { return mMTCInBox; }
    QComboBox* GetMTCList() const { return mMTCList; }
    CMixerPopup* GetTransportSelector() const { return mTransportSelector; }
    QCheckBox* GetSaveBox() const { return mSaveBox; }
    QCheckBox* GetSplashBox() const { return mSplashBox; }
    QCheckBox* GetSkipConfBox() const { return mSkipConfBox; }
    QCheckBox* GetDirectQuitBox() const { return mDirectQuitBox; }
    QCheckBox* GetAutoProgressCloseBox() const { return mAutoProgressCloseBox; }
    QLabel* GetHostTimeLabel() const { return mHostTimeLabel; }
    QPushButton* GetSetClockButton() const { return mSetClockButton; }
    QPushButton* GetCloseButton() const { return mCloseButton; }

public slots:
    // Refreshes the transport console list, then shows the window.
    void show();
    void mtcInPortSwitchClicked();
    void mtcInPortSelected(int inEntry);
    void saveBoxClicked();
    void splashBoxClicked();
    void skipConfClicked();
    void directQuitClicked();
    void autoProgressCloseClicked();
    void setupMixerClock();

private:
    void SetupMTCSelector();
    static void postMTCPortChanged();

    CMidiManager* mMidiManager;
    CMainWindow* mMainWindow;
    QVBoxLayout* mLayout;
    QGroupBox* mTimecodeGroup;
    QGroupBox* mTimeSetGroup;
    QCheckBox* mMTCInBox;
    QComboBox* mMTCList;
    CMixerPopup* mTransportSelector;
    QCheckBox* mSaveBox;
    QCheckBox* mSplashBox;
    QCheckBox* mSkipConfBox;
    QCheckBox* mDirectQuitBox;
    QCheckBox* mAutoProgressCloseBox;
    QLabel* mSystemTimeLabel;
    QLabel* mHostTimeLabel;
    QPushButton* mSetClockButton;
    QPushButton* mCloseButton;
    std::vector<unsigned> mMTCDevices;
    tClock mClock;
};
