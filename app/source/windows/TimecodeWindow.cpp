/*
 * Shows the MIDI timecode display and the transport buttons for one target mixer. The MTC receiver
 * writes into the time unit that the display reads. The transport receiver exists only while the
 * window is visible. A released transport button maps to a command that is sent as a SysEx frame
 * to the target mixer's MIDI output, and showing the window or changing the target requests the
 * console's transport status. The display switches between a small fixed side-by-side layout and a
 * big, resizable stacked one. The big size is kept in mSavedBigSize, which is read from and saved
 * to the settings.
 */
#include "TimecodeWindow.h"

#include "IoBasicHelper.h"
#include "KDADefs.h"
#include "KDAParms.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "KXUtils.h"
#include "MTCReceiver.h"
#include "MTCTimeUnit.h"
#include "MidiManager.h"
#include "MidiProducer.h"
#include "TimecodeDisplay.h"
#include "Transport.h"
#include "TransportReceiver.h"
#include "WindowPlacement.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QPixmap>

const char* const CTimecodeWindow::kWindowTitle = "Timecode/Transport";

namespace {

constexpr int kMaxWidgetSize = 16777215;
constexpr int kBigMinimumHeight = 100;

} // namespace

CTimecodeWindow::CTimecodeWindow(QWidget* inParent, Qt::WindowFlags inFlags)
    : QWidget(inParent, inFlags)
    , mTimeUnit(new CMTCTimeUnit)
    , mLayout(nullptr)
    , mDisplay(nullptr)
    , mSavedBigSize(-1, -1)
    , mTargetMixer(kNoToken)
    , mTransport(nullptr)
    , mBigLayout(false)
{
    setObjectName(QStringLiteral("TimecodeWindow"));
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    // The receiver is handed the same time unit the display is given below.
    mMTCReceiver.reset(new CMTCReceiver(kKDAEventQueueID, *mTimeUnit));

    QPalette background = palette();
    background.setBrush(QPalette::All, QPalette::Window,
                        QBrush(QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QStringLiteral("StripTexture.png"))));
    setPalette(background);
    setAutoFillBackground(true);

    mLayout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    mLayout->setContentsMargins(0, 0, 0, 0);

    mDisplay = new NKorvid::CTimecodeDisplay(this, mTimeUnit.get(), "TimecodeDisplay");
    QFont lcd(QStringLiteral("KDA_LCD"));
    lcd.setStyleStrategy(QFont::PreferAntialias);
    lcd.setPixelSize(22);
    mDisplay->setFont(lcd);

    // Index 0 is only a starting value; SetTargetMixer replaces it.
    mTransport = new NKorvid::CTransport(this, kParmID_TransportStatus, CIndex(0), kKDAEventQueueID);
    // idReleased carries the button ID, which TransportButtonReleased maps to a command.
    connect(mTransport->GetButtonGroup(), &QButtonGroup::idReleased, this, &CTimecodeWindow::TransportButtonReleased);

    mLayout->addWidget(mDisplay);
    QWidget* bar = new QWidget(this);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QHBoxLayout* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addStretch();
    barLayout->addWidget(mTransport);
    barLayout->addStretch();
    mLayout->addWidget(bar);

    setFixedSize(sizeHint());
    // Until a big layout or the settings replace it, the saved big size is the small size.
    mSavedBigSize = size();
    connect(mDisplay, &NKorvid::CTimecodeDisplay::DisplayModeChanged, this,
            &CTimecodeWindow::TimecodeDisplayModeChange);
}

CTimecodeWindow::~CTimecodeWindow()
{
    // Each receiver unsubscribes before it goes; the unit outlives its writer.
    mTransportReceiver.reset();
    mMTCReceiver.reset();
}

void CTimecodeWindow::setVisible(bool inVisible)
{
    if (inVisible) {
        if (mTargetMixer == kNoToken) {
            const std::vector<tToken> consoles = CConnectionManager::Instance().GetMixerTokens();
            // Only when no target is set: the first mixer token is used, and with no mixers the
            // target stays unset.
            if (!consoles.empty())
                SetTargetMixer(consoles.front());
        }
        // Created on each show and destroyed on each hide, so transport status is only received
        // while visible.
        if (!mTransportReceiver)
            mTransportReceiver.reset(new CTransportReceiver(kKDAEventQueueID));
        // Asks for the current status so the buttons match the console as soon as the window
        // appears.
        SendCommandToKX(NKXProtocol::kTransportStatusRequest);
    } else {
        // Every way of hiding ends here (hide, close, the title bar).
        mTransportReceiver.reset();
    }
    QWidget::setVisible(inVisible);
}

void CTimecodeWindow::SetEnabled(bool inEnabled)
{
    mMTCReceiver->SetEnabled(inEnabled);
}

bool CTimecodeWindow::IsEnabled() const
{
    return mMTCReceiver->IsEnabled();
}

bool CTimecodeWindow::BigDisplay() const
{
    return mDisplay->IsBigDisplay();
}

void CTimecodeWindow::SetBigDisplay(bool inBig)
{
    mDisplay->SetBigDisplay(inBig);
    TimecodeDisplayModeChange(inBig);
}

void CTimecodeWindow::TimecodeDisplayModeChange(bool inBig)
{
    if (inBig) {
        // Read first: the steps below resize the window on the way.
        const QSize saved = mSavedBigSize;
        mBigLayout = true;
        mLayout->setDirection(QBoxLayout::TopToBottom);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);
        const QSize hint = sizeHint();
        // The minimum height is kBigMinimumHeight rather than the hint's height, so a big window
        // can be made shorter than its hint.
        setMinimumSize(hint.width(), kBigMinimumHeight);
        // Example: with a hint of 350x120, a saved 400x300 is restored, while a saved 200x300 is
        // too narrow and the window falls back to adjustSize.
        if (saved.width() >= hint.width() && saved.height() >= hint.height())
            resize(saved);
        else
            adjustSize();
        // Records the size actually reached, which may differ from the saved one.
        mSavedBigSize = size();
        return;
    }
    // Only a big window's size is a big size: switching to small while
    // small (as at start-up) keeps the size read from the settings.
    if (mBigLayout)
        mSavedBigSize = size();
    mBigLayout = false;
    mLayout->setDirection(QBoxLayout::LeftToRight);
    setMinimumSize(0, 0);
    adjustSize();
    // The small layout goes back to a fixed size.
    setFixedSize(sizeHint());
}

void CTimecodeWindow::resizeEvent(QResizeEvent* inEvent)
{
    QWidget::resizeEvent(inEvent);
    // Only resizes in the big layout are remembered as the big size.
    if (mBigLayout && mDisplay->IsBigDisplay())
        mSavedBigSize = size();
}

void CTimecodeWindow::SetTargetMixer(tToken inToken)
{
    mTargetMixer = inToken;
    const int index = CConnectionManager::Instance().IndexOfToken(inToken);
    // A console that is not connected has no position: the buttons then
    // follow no console.
    mTransport->SetIndex(CIndex(static_cast<uint16_t>(index < 0 ? 0xFFFF : index)));
    SendCommandToKX(NKXProtocol::kTransportStatusRequest);
}

void CTimecodeWindow::TransportButtonReleased(int inID)
{
    using namespace NKXProtocol;
    static const tTransportCommand kCommands[] = {kTransportRTZ,  kTransportRewind, kTransportFF,
                                                  kTransportStop, kTransportPlay,   kTransportRecord};
    // IDs 0 to 5 map in order to RTZ, Rewind, FF, Stop, Play and Record; any other ID is ignored.
    if (inID < 0 || inID >= static_cast<int>(sizeof(kCommands) / sizeof(kCommands[0])))
        return;
    SendCommandToKX(kCommands[inID]);
}

std::vector<uint8_t> CTimecodeWindow::TransportCommandFrame(uint8_t inCommand)
{
    using namespace NKXProtocol;
    std::vector<uint8_t> frame = {kSysExStart,           kManufacturer, kHostDevice, kGroupStorage, kSubGroupMisc,
                                  kMiscTransportCommand, inCommand,     0,           kSysExEnd};
    // If kTransportFrameLength matches the nine bytes built here, bytes 1 to 6 are checksummed
    // into byte 7, between the command and kSysExEnd.
    frame[kTransportFrameLength - 2] = NKXUtils::XORChecksum(frame.data() + 1, kTransportFrameLength - 3);
    return frame;
}

void CTimecodeWindow::SendCommandToKX(NKXProtocol::tTransportCommand inCommand)
{
    CConnectionManager& connections = CConnectionManager::Instance();
    // With no mixer or no target, the command is dropped silently.
    if (connections.GetStatus() == kConnectionStatus_NoMixer || mTargetMixer == kNoToken)
        return;
    const int output = connections.GetCurrentMidiOutPort(mTargetMixer);
    // A negative port means the mixer has no MIDI output to send to.
    if (output < 0)
        return;
    try {
        CMidiProducer* producer = CMidiManager::Instance()->GetProducer(output);
        if (producer == nullptr)
            return;
        const std::vector<uint8_t> frame = TransportCommandFrame(inCommand);
        // The exception is swallowed, so a failed send leaves the window unchanged.
        producer->SpraySystemExclusive(frame.data(), static_cast<uint32_t>(frame.size()));
    } catch (...) {
        // The buttons fall back to the console's last status by themselves.
    }
}

void CTimecodeWindow::ReadSettings(const CKDASettings& inSettings)
{
    // The stored position is held to the screen before it is used.
    const QPoint place =
        CIoBasicHelper::BoundedPosition(QPoint(inSettings.GetTCWindowPosX(), inSettings.GetTCWindowPosY()));
    // The stored big size is bounded against the bounded position and the window frame, so the big
    // window fits on screen.
    mSavedBigSize = CIoBasicHelper::BoundedSize(
        QSize(inSettings.GetTCWindowBigWidth(), inSettings.GetTCWindowBigHeight()), place, QSize(0, 0),
        QSize(kMaxWidgetSize, kMaxWidgetSize), CIoBasicHelper::FrameMargins(this));
    // Applies the stored mode. When the mode is small, the big size just read is kept for the next
    // switch to big.
    SetBigDisplay(inSettings.GetTCWindowBigMode());
    // Placed once its size is known, so that the frame is held to the screen.
    CWindowPlacement::Place(this, place);
}

void CTimecodeWindow::SaveSettings(CKDASettings& ioSettings) const
{
    ioSettings.SetTCWindowPos(x(), y());
    // Saves the last big size even when the window is small.
    ioSettings.SetTCWindowBigWidth(mSavedBigSize.width());
    ioSettings.SetTCWindowBigHeight(mSavedBigSize.height());
    ioSettings.SetTCWindowBigMode(BigDisplay());
    // The window is restored on the next run only if it is visible now.
    ioSettings.SetRestoreTCWindow(isVisible());
}
