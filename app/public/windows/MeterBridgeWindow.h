#pragma once

#include "ConnectionManager.h"
#include "EventReceiver.h"

#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <vector>

class CMeterReceiver;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace NKorvid {
class CExpansionButton;
class CMeterRow;
} // namespace NKorvid

// One console's meter bridge: its channels, busses, aux sends and master in
// collapsible rows of level meters, and the settings (meter type, the
// console's meter points, decay rate, peak hold, "Clear Peaks"). All windows
// share one meter receiver, which runs while at least one of them is shown.
//
// Made by the main window, one per console found, after the search; shown
// and hidden with show() and hide() (any hide counts, the title bar's close
// too). IsShown and IsShownForToken may be asked from any thread.
class CMeterBridgeWindow : public QWidget, public CEventReceiver
{
    Q_OBJECT
public:
    static const char* const kObjectName; // "Meter Bridge"

    CMeterBridgeWindow(QWidget* inParent, tToken inToken, Qt::WindowFlags inFlags = Qt::Window);
    ~CMeterBridgeWindow() override;

    tToken GetToken() const { return mToken; }
    int GetConsoleIndex() const;
    uint8_t GetParmClientID() const { return mParmClientID; }

    // Shown through show() and not hidden since; safe from any thread.
    bool IsShown() const { return mShown.load(); }
    // Whether the console's window exists and is shown; safe from any thread.
    static bool IsShownForToken(tToken inToken);
    // Hides every window, in token order (at quit, before the MIDI ports go).
    static void HideAll();

    // Bit 0 the settings area, bit k+1 row k; set = expanded.
    int GetExpansionStates() const;
    void UpdateExpansionStates(int inStates);
    QString GetMeterTypeAsString() const;
    void SetMeterType(const QString& inText);

    // The console's group in the settings store ("/meterbridge/" and its ID
    // tag): place, expansion, meter type and whether it was shown.
    void SaveSettings() const;
    void RestoreSettings();

    // The shared receiver (null while no window exists) and the windows shown.
    static CMeterReceiver* GetMeterReceiver() { return sMeterReceiver; }
    static int GetVisibleCount() { return sVisibleCount; }

    const std::vector<NKorvid::CMeterRow*>& GetRows() const { return mRows; }

    void setVisible(bool inVisible) override;
    void EventReceived(const CHandle<CEvent>& inEvent) override;

public slots:
    void MeterTypeMenuSelect(int inIndex);
    void MeterPointFullChMenuSelect(int inIndex);
    void MeterPointSimpleChMenuSelect(int inIndex);
    void MeterPointMasterMenuSelect(int inIndex);
    void MeterRowExpansion(bool inExpanded);
    void SettingsExpansion(bool inOn);
    void ClearPeaks();
    void SetMeterDecayRate(int inRate);
    void SetMeterWindowFromSlider(int inTenths);
    void InfinityToggled(bool inOn);

protected:
    void customEvent(QEvent* inEvent) override;

private:
    void buildSettings(QVBoxLayout* ioLayout, int inModel);
    void buildRows(QVBoxLayout* ioLayout, int inModel);
    void buildBackground();
    void updateHoldUI(double inSeconds);
    void updateDecayUI(int inRate);
    void refit();

    static CMeterReceiver* sMeterReceiver;
    static int sMeterReceiverRefCount;
    static int sVisibleCount;
    static uint8_t sLastParmClientID;

    const uint8_t mParmClientID;
    const tToken mToken;
    std::atomic<bool> mShown;
    QPixmap mStripTexture;
    std::vector<NKorvid::CMeterRow*> mRows;
    NKorvid::CExpansionButton* mSettingsButton;
    QGroupBox* mSettingsBox;
    QComboBox* mMeterType;
    QComboBox* mPointFullCh;
    QComboBox* mPointSimpleCh;
    QComboBox* mPointMaster;
    QSlider* mDecaySlider;
    QLabel* mDecayLabel;
    QSlider* mHoldSlider;
    QLabel* mHoldLabel;
    QCheckBox* mInfinite;
    double mLastFiniteHold;
};
