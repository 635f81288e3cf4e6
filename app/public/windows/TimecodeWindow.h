#pragma once

#include "ConnectionManager.h"
#include "KXProtocol.h"

#include <QSize>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CKDASettings;
class CMTCReceiver;
class CMTCTimeUnit;
class CTransportReceiver;
class QBoxLayout;

namespace NKorvid {
class CTimecodeDisplay;
class CTransport;
} // namespace NKorvid

// The "Timecode/Transport" window: the MIDI timecode that arrives on the
// timecode input, and six transport buttons that drive the transport of one
// console (the target) and show its status. Clicking the display switches
// it between a small fixed form and a big resizable one.
//
// The main window makes it once (no parent, Qt::Window) and hides it; its
// "&Timecode/Transport" command calls show(). Any way of hiding it (hide(),
// close(), the title bar's button) stops reading the console's transport
// status until it is shown again.
class CTimecodeWindow : public QWidget
{
    Q_OBJECT
public:
    static const char* const kWindowTitle;

    explicit CTimecodeWindow(QWidget* inParent = nullptr, Qt::WindowFlags inFlags = Qt::Window);
    ~CTimecodeWindow() override;

    // Showing picks the first console as the target when none is set, starts
    // reading transport status and asks the target for it; hiding stops
    // reading it.
    void setVisible(bool inVisible) override;

    // Timecode input on or off (off while card transfers and the console
    // search run); quarter frames received while off are dropped.
    void SetEnabled(bool inEnabled);
    bool IsEnabled() const;

    bool BigDisplay() const;
    // Sets the display's form and arranges the window for it.
    void SetBigDisplay(bool inBig);
    // The size the window takes in big mode; set it before SetBigDisplay when
    // restoring.
    QSize GetSavedBigSize() const { return mSavedBigSize; }
    void SetSavedBigSize(const QSize& inSize) { mSavedBigSize = inSize; }

    // The window's place, big size and mode, and whether it is shown, under
    // "/window/tc..." and "/window/restore/tc". The caller decides whether
    // window sizes are kept at all ("/window/savesize").
    void ReadSettings(const CKDASettings& inSettings);
    void SaveSettings(CKDASettings& ioSettings) const;

    // The console whose transport the buttons drive: kNoToken for none.
    tToken GetTargetMixer() const { return mTargetMixer; }
    // Sends the command to the target; nothing without a target or consoles.
    void SendCommandToKX(NKXProtocol::tTransportCommand inCommand);
    // F0 7D 7F 21 01 1A command cs F7.
    static std::vector<uint8_t> TransportCommandFrame(uint8_t inCommand);

    CMTCTimeUnit& GetTimeUnit() { return *mTimeUnit; }
    NKorvid::CTimecodeDisplay* GetDisplay() const { return mDisplay; }
    NKorvid::CTransport* GetTransport() const { return mTransport; }
    bool IsReadingTransport() const { return mTransportReceiver != nullptr; }

public slots:
    void TimecodeDisplayModeChange(bool inBig);
    void TransportButtonReleased(int inID);
    // Follows that console's status from now on and asks it for its status.
    void SetTargetMixer(tToken inToken);

protected:
    void resizeEvent(QResizeEvent* inEvent) override;

private:
    std::unique_ptr<CMTCTimeUnit> mTimeUnit;
    std::unique_ptr<CMTCReceiver> mMTCReceiver;
    std::unique_ptr<CTransportReceiver> mTransportReceiver;
    QBoxLayout* mLayout;
    NKorvid::CTimecodeDisplay* mDisplay;
    QSize mSavedBigSize;
    tToken mTargetMixer;
    NKorvid::CTransport* mTransport;
    bool mBigLayout;
};
