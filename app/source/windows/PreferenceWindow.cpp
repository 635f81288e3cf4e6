/*
 * The preferences window: MTC input and transport target, checkboxes forwarded to the main window,
 * and the host clock with a button that sends it to the console. The MTC list is built from the
 * MIDI inputs, with mMTCDevices holding each entry's device index. A console's inputs appear only
 * as its timecode port. Switching inputs opens and closes devices through the MIDI manager, then
 * posts a project event so the application reconnects its consumer. mClock supplies the current
 * time for both the label and the clock-set button.
 */
#include "PreferenceWindow.h"

#include "DateTimeSetup.h"
#include "KDADefs.h"
#include "MainWindow.h"
#include "MidiManager.h"
#include "MixerPopup.h"
#include "ProjectEvent.h"
#include "QTUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kMTCPortChangedText = "MTCPortChanged";
// A console's timecode comes in on its third port.
constexpr uint32_t kTimecodePortNumber = 3;

QGridLayout* GroupGrid(QGroupBox* inGroup)
{
    // The style gives layouts no spacing of their own; the rows of a group
    // still need air between them.
    QGridLayout* grid = new QGridLayout(inGroup);
    // Margins and spacing shared by the three groups.
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    return grid;
}

} // namespace

CPreferenceWindow::CPreferenceWindow(CMainWindow* inMainWindow, Qt::WindowFlags inFlags)
    : QWidget(inMainWindow, inFlags)
    , mMidiManager(CMidiManager::Instance())
    , mMainWindow(inMainWindow)
    , mClock([]() { return QDateTime::currentDateTime(); })
{
    setObjectName(QString::fromLatin1(nsPref::kPrefScreenName));
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window,
                     QBrush(QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QStringLiteral("StripTexture.png"))));
    setPalette(palette);
    setAutoFillBackground(true);

    mLayout = new QVBoxLayout(this);
    mLayout->setContentsMargins(5, 5, 5, 5);

    mTimecodeGroup = new QGroupBox(tr("Timecode / Transport"), this);
    QGridLayout* timecode = GroupGrid(mTimecodeGroup);
    mMTCInBox = new QCheckBox(tr("MTC In:"), mTimecodeGroup);
    mMTCList = new QComboBox(mTimecodeGroup);
    mMTCList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QLabel* transport = new QLabel(tr("Transport:"), mTimecodeGroup);
    mTransportSelector = new CMixerPopup(mTimecodeGroup);
    mTransportSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    timecode->addWidget(mMTCInBox, 0, 0);
    timecode->addWidget(mMTCList, 0, 1);
    timecode->addWidget(transport, 1, 0);
    timecode->addWidget(mTransportSelector, 1, 1);
    connect(mMTCInBox, &QCheckBox::clicked, this, &CPreferenceWindow::mtcInPortSwitchClicked);
    connect(mMTCList, QOverload<int>::of(&QComboBox::activated), this, &CPreferenceWindow::mtcInPortSelected);
    connect(mTransportSelector, &CMixerPopup::MixerSelected, inMainWindow, &CMainWindow::TransportTargetMixerSelected);
    mLayout->addWidget(mTimecodeGroup);
    mLayout->addSpacing(5);

    QGroupBox* preferences = new QGroupBox(tr("Preferences"), this);
    QGridLayout* switches = GroupGrid(preferences);
    mSaveBox = new QCheckBox(tr("Save Window Size and Position"), preferences);
    mSplashBox = new QCheckBox(tr("Display splash image"), preferences);
    mSkipConfBox = new QCheckBox(tr("Skip Confirmation for Backup and Restore"), preferences);
    mDirectQuitBox = new QCheckBox(tr("No Confirmation on Quit"), preferences);
    mAutoProgressCloseBox = new QCheckBox(tr("Hide Progress Bar when complete (100%)"), preferences);
    int row = 0;
    for (QCheckBox* box : {mSaveBox, mSplashBox, mSkipConfBox, mDirectQuitBox, mAutoProgressCloseBox})
        switches->addWidget(box, row++, 0);
    // Starting states, until the main window applies its saved preferences.
    mSaveBox->setChecked(true);
    mDirectQuitBox->setChecked(true);
    connect(mSaveBox, &QCheckBox::clicked, this, &CPreferenceWindow::saveBoxClicked);
    connect(mSplashBox, &QCheckBox::clicked, this, &CPreferenceWindow::splashBoxClicked);
    connect(mSkipConfBox, &QCheckBox::clicked, this, &CPreferenceWindow::skipConfClicked);
    connect(mDirectQuitBox, &QCheckBox::clicked, this, &CPreferenceWindow::directQuitClicked);
    connect(mAutoProgressCloseBox, &QCheckBox::clicked, this, &CPreferenceWindow::autoProgressCloseClicked);
    mLayout->addWidget(preferences);
    mLayout->addSpacing(5);

    mTimeSetGroup = new QGroupBox(tr("Time Set"), this);
    QGridLayout* timeSet = GroupGrid(mTimeSetGroup);
    mSystemTimeLabel = new QLabel(tr("Current system time:"), mTimeSetGroup);
    mHostTimeLabel = new QLabel(mTimeSetGroup);
    // Room for the longest time text, so that the window does not jump.
    mHostTimeLabel->setMinimumWidth(
        mHostTimeLabel->fontMetrics().horizontalAdvance(QStringLiteral("8888/88/88, 88:88:88")));
    mSetClockButton = new QPushButton(tr("Set Mixer Clock"), mTimeSetGroup);
    timeSet->addWidget(mSystemTimeLabel, 0, 0);
    timeSet->addWidget(mHostTimeLabel, 0, 1);
    timeSet->addWidget(mSetClockButton, 1, 0);
    connect(mSetClockButton, &QPushButton::clicked, this, &CPreferenceWindow::setupMixerClock);
    mLayout->addWidget(mTimeSetGroup);
    mLayout->addSpacing(5);

    mCloseButton = new QPushButton(tr("Close"), this);
    mCloseButton->setDefault(true);
    // The close button has a fixed size of 95 by 32 pixels.
    mCloseButton->setGeometry(0, 0, 95, 32);
    mCloseButton->setFixedSize(95, 32);
    connect(mCloseButton, &QPushButton::clicked, this, &QWidget::hide);
    QGridLayout* closeRow = new QGridLayout();
    // Four stretching columns to the left of the button's column push the button to the right
    // edge.
    for (int column = 0; column < 4; ++column)
        closeRow->setColumnStretch(column, 1);
    closeRow->addWidget(mCloseButton, 0, 4);
    mLayout->addLayout(closeRow);
    mLayout->addSpacing(10);

    // The window is modal to the main window, whose menu shortcuts it
    // blocks: "Close" needs its own.
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this, this, &QWidget::hide);

    // The MTC list and time label are filled at construction, so the window is complete even
    // before it is first shown.
    SetupMTCSelector();
    TimerUpdate();
}

void CPreferenceWindow::show()
{
    // The console list is refreshed each time the window opens.
    mTransportSelector->UpdateMixerList();
    QWidget::show();
}

void CPreferenceWindow::SetupMixerMenu()
{
    mTransportSelector->UpdateMixerList();
    SetupMTCSelector();
}

void CPreferenceWindow::UpdateRequest()
{
    // With no console there is nothing to refresh, so the boxes are left as they are.
    if (CConnectionManager::Instance().GetStatus() == kConnectionStatus_NoMixer)
        return;
    mSaveBox->setChecked(mMainWindow->GetSaveWindowSize());
    mCloseButton->setFocus();
}

QString CPreferenceWindow::HostTimeText(const QDateTime& inTime)
{
    const QDate date = inTime.date();
    const QTime time = inTime.time();
    // The date fields are not padded, while minutes and seconds are padded to two digits. For
    // example, 9 h 5 min 7 s reads 9:05:07.
    return QStringLiteral("%1/%2/%3, %4:%5:%6")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

void CPreferenceWindow::TimerUpdate()
{
    mHostTimeLabel->setText(HostTimeText(mClock()));
}

void CPreferenceWindow::setupMixerClock()
{
    // The clock the window shows, which is the host's local time.
    CDateTimeSetup::sendTimeUpdateToMixer(mClock());
}

void CPreferenceWindow::SetTransportTargetMixer(tToken inToken)
{
    mTransportSelector->SetCurrentMixer(inToken);
}

tToken CPreferenceWindow::GetTransportTargetMixer() const
{
    return mTransportSelector->GetCurrentMixer();
}

// True when any console's control input uses this device index.
bool CPreferenceWindow::IsCommPort(unsigned inDeviceIndex)
{
    CConnectionManager& connections = CConnectionManager::Instance();
    for (tToken token : connections.GetMixerTokens()) {
        if (connections.GetCurrentMidiInPort(token) == static_cast<int>(inDeviceIndex))
            return true;
    }
    return false;
}

void CPreferenceWindow::SetupMTCSelector()
{
    mMTCList->clear();
    mMTCDevices.clear();
    CConnectionManager& connections = CConnectionManager::Instance();
    const std::vector<tToken> tokens = connections.GetMixerTokens();
    // An input whose parent device matches a console's control port belongs to that console. Of
    // such inputs only port 3 is listed, named after the console. Inputs of no console are listed
    // by their host name.
    for (uint32_t input = 0; input < mMidiManager->GetInputDeviceNum(); ++input) {
        const QString name = CQTUtils::WToQ(mMidiManager->GetInputDeviceName(input));
        bool ownedByConsole = false;
        for (tToken token : tokens) {
            const int control = connections.GetCurrentMidiInPort(token);
            // Consoles without a control port, where the value is negative, are skipped.
            if (control < 0 || mMidiManager->GetInParentDeviceID(input) !=
                                   mMidiManager->GetInParentDeviceID(static_cast<uint32_t>(control)))
                continue;
            ownedByConsole = true;
            // Known by its place on the console, not by the name the host
            // gives it.
            if (mMidiManager->GetInPortNumber(input) == kTimecodePortNumber) {
                mMTCList->addItem(CQTUtils::WToQ(connections.GetFullName(token)) + QStringLiteral(" Port 3 (MTC)"));
                mMTCDevices.push_back(input);
            }
            break;
        }
        if (!ownedByConsole) {
            mMTCList->addItem(name);
            mMTCDevices.push_back(input);
        }
    }
}

unsigned CPreferenceWindow::MIDIDeviceIdFromMTCMenuIndex() const
{
    const int entry = mMTCList->currentIndex();
    // With no valid selection the device count is returned, an out-of-range index that callers
    // check.
    if (entry < 0 || static_cast<size_t>(entry) >= mMTCDevices.size())
        return mMidiManager->GetInputDeviceNum();
    return mMTCDevices[static_cast<size_t>(entry)];
}

int CPreferenceWindow::MTCMenuIndexFromMIDIDeviceId(unsigned inDeviceIndex) const
{
    const auto found = std::find(mMTCDevices.begin(), mMTCDevices.end(), inDeviceIndex);
    return found == mMTCDevices.end() ? -1 : static_cast<int>(found - mMTCDevices.begin());
}

void CPreferenceWindow::SetMTCInMenu(unsigned inDeviceIndex)
{
    // Out-of-range devices and control ports are ignored, and a device not in the list leaves the
    // menu unchanged.
    if (inDeviceIndex >= mMidiManager->GetInputDeviceNum() || IsCommPort(inDeviceIndex))
        return;
    const int entry = MTCMenuIndexFromMIDIDeviceId(inDeviceIndex);
    if (entry >= 0)
        mMTCList->setCurrentIndex(entry);
}

QString CPreferenceWindow::GetCurrentMTCPortName() const
{
    return mMTCList->currentText();
}

bool CPreferenceWindow::GetMTCInEnable() const
{
    return mMTCInBox->isChecked();
}

void CPreferenceWindow::SetMTCInEnable(bool inEnable)
{
    mMTCInBox->setChecked(inEnable);
    // Applies the new state as if the box had been clicked.
    mtcInPortSwitchClicked();
}

void CPreferenceWindow::postMTCPortChanged()
{
    // The application object connects its MIDI consumer to the new input.
    CProjectEvent::Post(QCoreApplication::instance(), QString::fromLatin1(kMTCPortChangedText),
                        CProjectEvent::kProjectEvent_MTCPortChanged, 0, kNoToken);
}

void CPreferenceWindow::mtcInPortSwitchClicked()
{
    // With an empty list there is no device to open or close.
    if (mMTCDevices.empty())
        return;
    const unsigned device = MIDIDeviceIdFromMTCMenuIndex();
    if (device >= mMidiManager->GetInputDeviceNum())
        return;
    // Control ports are protected only while at least one console of this model is connected.
    const bool consoles = CConnectionManager::Instance().NumOfKX1600() > 0;
    if (mMTCInBox->isChecked()) {
        // A device that is already open, or a protected control port, is left alone. If opening
        // fails, the source port is not recorded and no event is posted.
        if (mMidiManager->GetInDeviceOpened(device) || (consoles && IsCommPort(device)))
            return;
        if (mMidiManager->OpenInputDevice(device) != 0)
            return;
        CConnectionManager::Instance().SetCurrentMTCSourcePort(device);
        postMTCPortChanged();
    } else if (mMidiManager->GetInDeviceOpened(device) && (!consoles || !IsCommPort(device))) {
        mMidiManager->CloseInputDevice(device);
    }
}

void CPreferenceWindow::mtcInPortSelected(int inEntry)
{
    // A new choice takes effect only while MTC input is enabled.
    if (!mMTCInBox->isChecked() || inEntry < 0 || static_cast<size_t>(inEntry) >= mMTCDevices.size())
        return;
    CConnectionManager& connections = CConnectionManager::Instance();
    const unsigned chosen = mMTCDevices[static_cast<size_t>(inEntry)];
    const unsigned current = connections.GetCurrentMTCSourcePort();
    const std::vector<tToken> tokens = connections.GetMixerTokens();
    const bool consoles = connections.NumOfKX1600() > 0;
    // The first console's control port, or the device count when there are no consoles, so the
    // comparison then never matches.
    const unsigned firstControl = tokens.empty()
                                      ? mMidiManager->GetInputDeviceNum()
                                      : static_cast<unsigned>(connections.GetCurrentMidiInPort(tokens.front()));

    // Choosing the control port, or having no open current source, puts the menu back on the
    // current source.
    if ((consoles && chosen == firstControl) || !mMidiManager->GetInDeviceOpened(current)) {
        SetMTCInMenu(current);
        return;
    }
    // The current source is closed unless it is the protected control port. If the close fails,
    // nothing changes.
    if (!(consoles && current == firstControl) && mMidiManager->CloseInputDevice(current) != 0)
        return;
    if (chosen >= mMidiManager->GetInputDeviceNum())
        return;
    // If the chosen device fails to open, the previous source is reopened and the menu reverted.
    // The event is posted in both cases.
    if (mMidiManager->OpenInputDevice(chosen) == 0) {
        connections.SetCurrentMTCSourcePort(chosen);
    } else {
        mMidiManager->OpenInputDevice(current);
        SetMTCInMenu(current);
    }
    postMTCPortChanged();
}

void CPreferenceWindow::saveBoxClicked()
{
    // Forwards the box's new state to the main window, which keeps the preference.
    mMainWindow->SetSaveWindowSize(mSaveBox->isChecked());
}

void CPreferenceWindow::splashBoxClicked()
{
    mMainWindow->SetSplashState(mSplashBox->isChecked());
}

void CPreferenceWindow::skipConfClicked()
{
    mMainWindow->SetSkipConfirmation(mSkipConfBox->isChecked());
}

void CPreferenceWindow::directQuitClicked()
{
    mMainWindow->SetDirectQuit(mDirectQuitBox->isChecked());
}

void CPreferenceWindow::autoProgressCloseClicked()
{
    mMainWindow->SetAutoProgressClose(mAutoProgressCloseBox->isChecked());
}

void CPreferenceWindow::SetSaveWindowBox(bool inOn)
{
    // setChecked does not emit clicked, so these setters update the box without calling back into
    // the main window.
    mSaveBox->setChecked(inOn);
}

void CPreferenceWindow::SetSplash(bool inOn)
{
    mSplashBox->setChecked(inOn);
}

void CPreferenceWindow::SetSkipConfBackupRestore(bool inOn)
{
    mSkipConfBox->setChecked(inOn);
}

void CPreferenceWindow::SetDirectQuit(bool inOn)
{
    mDirectQuitBox->setChecked(inOn);
}

void CPreferenceWindow::SetAutoProgressClose(bool inOn)
{
    mAutoProgressCloseBox->setChecked(inOn);
}
