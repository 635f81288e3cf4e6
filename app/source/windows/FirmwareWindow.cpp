/*
 * Shows the selected mixer's main OS and boot loader versions beside those of a chosen KUP updater
 * file, and starts the upgrade through the CFirmwareManager singleton. show() fills the mixer
 * combo from CConnectionManager, and MixerSelected hands the chosen token to the manager.
 * SetKUPFile loads a file chosen with the Open button, a file handler or a drop. Both paths end in
 * UpdateMixerFileInfo, which rewrites the labels and enables Update only when the manager reports
 * the upgrade ready. mMixerTokens runs parallel to the combo entries, and optional handlers
 * replace the warning box, the confirmation box and the file dialog.
 */
#include "FirmwareWindow.h"

#include "ArrowButton.h"
#include "FirmwareManager.h"
#include "KDADefs.h"
#include "KDAResources.h"
#include "MidiManager.h"
#include "PortingAssert.h"
#include "ProgressWidget.h"
#include "QTUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace NS_FirmwareWidget {
// Kept as plain strings and passed through tr() only when shown.
const char* const kBootLoaderWarningString =
    "Critical System Update in Progress.\nDo not POWER OFF or disconnect USB cable.";
const char* const kFileNotForKX1600 = "This file does not match the target mixer.";
const char* const kInvalidKUPFile = "Invalid KUP file.";
const char* const kNotAKUPFile = "Not a KUP file.";
const char* const kNoKUPFileFound = "No KUP file found.";
const char* const kNotAFile = "Not a file.";
const char* const kNoFileSelected = "No File Selected.";
} // namespace NS_FirmwareWidget

const char* const CFirmwareWindow::kCaption = "KDA: Firmware Updater";

namespace {

namespace W = NS_FirmwareWidget;

const int kWidth = 600;
// The open height adds 220, the same as the bar's move from 236 to 456; when closed, the bar sits
// where the hidden info box would start.
const int kClosedHeight = 290;
const int kOpenHeight = 510;
const QPoint kBarClosed(10, 236);
const QPoint kBarOpen(10, 456);
// The labels' 12-point font, as pixels: the geometry was drawn for 72 dpi.
const int kFontPixels = 12;
const char* const kUnknown = "Unknown";
const char* const kFileFilter = "KORVID Firmware updater file (*.kup)";
const char* const kOpenCaption = "Select a updater file";

// Indexed directly by the recommendation code in setDownloadLabel, so the order must follow those
// codes, ending with kRecommendation_Required.
const char* const kRecommendationTexts[] = {"Not Possible", "Not Recommended", "Not Required", "Required"};

// Stricter than the check in SetKUPFile, which accepts ".kup" anywhere in the path.
bool EndsWithKUP(const QString& inPath)
{
    return inPath.endsWith(QStringLiteral(".kup"), Qt::CaseInsensitive);
}

} // namespace

// Starts with no target mixer, so the first show() picks the first listed one; the window opens at
// its closed height with the info box hidden.
CFirmwareWindow::CFirmwareWindow(QWidget* inParent, Qt::WindowFlags inFlags, CProgressWidget*)
    : QWidget(inParent, inFlags)
    , mTargetMixer(kNoToken)
{
    setObjectName(QStringLiteral("Firmware Updater"));
    KDAInitResources();
    mProgressWidget = new CProgressWidget(this, true);
    setAcceptDrops(true);
    const QPixmap strip(QString::fromLatin1(NKDADefs::ImagePath) + QStringLiteral("StripTexture.png"));
    if (!strip.isNull()) {
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, QBrush(strip));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    setFixedSize(kWidth, kClosedHeight);
    init();
}

CFirmwareWindow::~CFirmwareWindow() = default;

CFirmwareManager& CFirmwareWindow::Manager()
{
    // Not kept: the manager ends with the event queue, before this window.
    return *CFirmwareManager::Instance();
}

// Gives each label a fixed geometry and mFont.
QLabel* CFirmwareWindow::makeLabel(QWidget* inParent, const QRect& inGeometry, const QString& inText)
{
    QLabel* label = new QLabel(inText, inParent);
    // Versions come from the console and the image file: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(inGeometry);
    label->setFont(mFont);
    return label;
}

void CFirmwareWindow::init()
{
    // Set before any label is made, since makeLabel applies mFont to each one.
    mFont = font();
    mFont.setPixelSize(kFontPixels);

    mMixerStatus = new QGroupBox(tr("Mixer Status"), this);
    mMixerStatus->setGeometry(10, 0, 580, 60);
    mMixerList = new QComboBox(mMixerStatus);
    // A little taller than drawn: the style's frame needs it for 12 pixels.
    mMixerList->setGeometry(10, 21, 230, 24);
    mMixerList->setFont(mFont);
    // activated fires only on a user choice, so setCurrentIndex in UpdateMixerSelector does not
    // call MixerSelected.
    connect(mMixerList, QOverload<int>::of(&QComboBox::activated), this, &CFirmwareWindow::MixerSelected);
    // Drawn 100 wide: a little more keeps the "=" in sight.
    makeLabel(mMixerStatus, QRect(246, 18, 108, 30), tr("Current Version ="));
    mMixerVersion = makeLabel(mMixerStatus, QRect(355, 18, 200, 30));

    mFileStatus = new QGroupBox(tr("File Status"), this);
    mFileStatus->setGeometry(10, 60, 580, 150);
    // Reads "No File Selected." until a file is set, then "Version:"; the second row label then
    // becomes "Location:".
    mFileRowLabel1 = makeLabel(mFileStatus, QRect(10, 20, 110, 30), tr(W::kNoFileSelected));
    mFileVersion = makeLabel(mFileStatus, QRect(120, 20, 350, 30));
    mFileRowLabel2 = makeLabel(mFileStatus, QRect(10, 50, 100, 30));
    // Built without makeLabel, so it keeps the window's default font; it wraps long paths within
    // its 350 by 60 area.
    mFileLocation = new QLabel(mFileStatus);
    mFileLocation->setTextFormat(Qt::PlainText);
    mFileLocation->setGeometry(120, 57, 350, 60);
    mFileLocation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mFileLocation->setWordWrap(true);
    mOpenButton = new QPushButton(tr("Open"), mFileStatus);
    mOpenButton->setGeometry(475, 100, 95, 32);
    mOpenButton->setDefault(true);
    connect(mOpenButton, &QPushButton::clicked, this, &CFirmwareWindow::openButton);

    mArrowContainer = new QWidget(this);
    mArrowButton = new CArrowButton(mArrowContainer);
    mArrowContainer->setGeometry(QRect(QPoint(10, 220), mArrowButton->sizeHint()));
    connect(mArrowButton, &QAbstractButton::clicked, this, &CFirmwareWindow::setMoreInfoBox);

    mInfoBox = new QGroupBox(this);
    // Placed where the button bar sits when closed; setMoreInfoBox moves the bar down when this
    // box is shown.
    mInfoBox->setGeometry(10, 236, 580, 210);
    mInfoBox->setFixedSize(580, 210);
    mInfoBox->hide();
    QFont bold = mFont;
    bold.setBold(true);
    auto header = [&](int inX, int inY, int inWidth, const char* inText) {
        QLabel* label = makeLabel(mInfoBox, QRect(inX, inY, inWidth, 30), tr(inText));
        label->setFont(bold);
    };
    header(160, 20, 200, "Main OS");
    header(360, 20, 200, "Boot Loader");
    header(10, 50, 150, "Mixer");
    header(10, 80, 150, "Updater file");
    header(10, 110, 150, "Download");
    mMixerFirmware = makeLabel(mInfoBox, QRect(160, 50, 200, 30));
    mMixerBootLoader = makeLabel(mInfoBox, QRect(360, 50, 200, 30));
    mFileFirmware = makeLabel(mInfoBox, QRect(160, 80, 200, 30));
    mFileBootLoader = makeLabel(mInfoBox, QRect(360, 80, 200, 30));
    // A long text ("This file does not match the target mixer.") takes two
    // lines rather than being cut.
    for (QLabel* value : {mMixerFirmware, mMixerBootLoader, mFileFirmware, mFileBootLoader})
        value->setWordWrap(true);
    mFirmwareDownload = makeLabel(mInfoBox, QRect(160, 110, 200, 30), tr("N/A"));
    mBootLoaderDownload = makeLabel(mInfoBox, QRect(360, 110, 200, 30), tr("N/A"));
    // Shown only when Shift is held as the info box is toggled; burnFirmware reads its state.
    mForceBootLoader = new QCheckBox(tr("Force update boot sector"), mInfoBox);
    mForceBootLoader->setGeometry(10, 170, 200, 30);
    mForceBootLoader->setFont(mFont);
    mForceBootLoader->setChecked(false);

    mButtonBar = new QWidget(this);
    mButtonBar->setGeometry(QRect(kBarClosed, QSize(580, 35)));
    mCloseButton = new QPushButton(tr("Close"), mButtonBar);
    mCloseButton->setGeometry(370, 0, 95, 32);
    // Through close(), so that it too is refused while an update runs.
    connect(mCloseButton, &QPushButton::clicked, this, &QWidget::close);
    mUpdateButton = new QPushButton(tr("Update"), mButtonBar);
    mUpdateButton->setGeometry(475, 0, 95, 32);
    mUpdateButton->setEnabled(false);
    connect(mUpdateButton, &QPushButton::clicked, this, &CFirmwareWindow::burnFirmware);
}

void CFirmwareWindow::SetWarningHandler(std::function<void(const QString&)> inHandler)
{
    mWarningHandler = std::move(inHandler);
}

void CFirmwareWindow::SetConfirmHandler(std::function<bool(const QString&)> inHandler)
{
    mConfirmHandler = std::move(inHandler);
}

void CFirmwareWindow::SetOpenFileHandler(std::function<QString(const QString&)> inHandler)
{
    mOpenFileHandler = std::move(inHandler);
}

// When a handler is set, only the handler receives the translated text and no box appears.
void CFirmwareWindow::showWarning(const char* inText, bool)
{
    const QString text = tr(inText);
    if (mWarningHandler) {
        mWarningHandler(text);
        return;
    }
    // Non-modal and without parent: the window stays usable.
    QMessageBox* box = new QMessageBox(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void CFirmwareWindow::updateButton()
{
    // Called after every change of mixer, file or upgrade state, so the button follows the
    // manager.
    mUpdateButton->setEnabled(Manager().IsUpgradeReadyToGo());
}

// Shows the window first, then rebuilds the mixer list. The first entry is chosen only while no
// mixer is targeted; with an empty list MixerSelected(0) does nothing, leaving kNoToken.
void CFirmwareWindow::show()
{
    QWidget::show();
    UpdateMixerSelector();
    if (mTargetMixer == kNoToken)
        MixerSelected(0);
    updateButton();
}

void CFirmwareWindow::UpdateMixerSelector()
{
    CConnectionManager& connections = CConnectionManager::Instance();
    // Without a found connection, the old list and tokens stay as they were.
    if (connections.GetStatus() != kConnectionStatus_Found)
        return;
    mMixerList->clear();
    // Cleared and refilled together, so combo index i maps to mMixerTokens[i].
    mMixerTokens.clear();
    for (tToken token : connections.GetMixerTokens()) {
        mMixerList->addItem(CQTUtils::WToQ(connections.GetFullName(token)));
        mMixerTokens.push_back(token);
    }
    // Puts the combo back on the targeted mixer; if that mixer is gone, the index stays where
    // adding the items left it.
    for (size_t i = 0; i < mMixerTokens.size(); ++i) {
        if (mMixerTokens[i] == mTargetMixer)
            mMixerList->setCurrentIndex(static_cast<int>(i));
    }
}

void CFirmwareWindow::MixerSelected(int inIndex)
{
    // Rejects negative or stale indexes, so no token is read past the end of mMixerTokens.
    if (inIndex < 0 || static_cast<size_t>(inIndex) >= mMixerTokens.size())
        return;
    mTargetMixer = mMixerTokens[static_cast<size_t>(inIndex)];
    Manager().SetTargetMixerToken(mTargetMixer);
    UpdateMixerFileInfo();
}

// Unlike MixerSelected, this neither refreshes the labels nor moves the combo; a later show()
// keeps this token because it is no longer kNoToken.
void CFirmwareWindow::SetTargetMixer(tToken inToken)
{
    mTargetMixer = inToken;
    Manager().SetTargetMixerToken(inToken);
}

// Builds "version (build)", using inZeroText when the build is 0, and adds "BL" for boot loaders
// unless it is already there. L"1.02" with build 57 and inPrefix gives "BL1.02 (57)"; with build 0
// and "Unknown" it gives "BL1.02 (Unknown)".
void CFirmwareWindow::setVersionLabel(QLabel* inLabel, bool inPrefix, const std::wstring& inVersion, unsigned inBuild,
                                      const std::wstring& inZeroText)
{
    QString text = CQTUtils::WToQ(inVersion);
    if (inPrefix && !text.contains(QStringLiteral("BL")))
        text.prepend(QStringLiteral("BL"));
    text += QStringLiteral(" (");
    text += inBuild == 0 ? CQTUtils::WToQ(inZeroText) : QString::number(inBuild);
    text += QStringLiteral(")");
    inLabel->setText(text);
}

void CFirmwareWindow::setDownloadLabel(QLabel* inLabel, unsigned inCode)
{
    // An out-of-range code leaves the label unchanged instead of indexing past
    // kRecommendationTexts.
    PORTING_ASSERT(inCode <= kRecommendation_Required);
    if (inCode > kRecommendation_Required)
        return;
    // All three colour groups are set, so the red holds when the window is inactive or the label
    // is disabled.
    const bool red = inCode == kRecommendation_NotRecommended || inCode == kRecommendation_Required;
    QPalette pal = inLabel->palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, red ? Qt::red : Qt::black);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, red ? Qt::red : Qt::black);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, red ? Qt::red : Qt::black);
    inLabel->setPalette(pal);
    inLabel->setText(tr(kRecommendationTexts[inCode]));
}

void CFirmwareWindow::UpdateMixerFileInfo()
{
    CConnectionManager& connections = CConnectionManager::Instance();
    // Widens the ASCII text char by char into a wide string.
    const std::wstring unknown(kUnknown, kUnknown + std::char_traits<char>::length(kUnknown));
    mMixerVersion->setText(CQTUtils::WToQ(connections.GetKX1600Version(mTargetMixer)));
    setVersionLabel(mMixerFirmware, false, connections.GetKX1600Version(mTargetMixer),
                    connections.GetKX1600BuildId(mTargetMixer), unknown);
    setVersionLabel(mMixerBootLoader, true, connections.GetKX1600BootLdrVersion(mTargetMixer),
                    connections.GetKX1600BootLdrBuildId(mTargetMixer), unknown);

    // Three file cases follow: none chosen, invalid, and valid, the last split by whether the
    // file's MIDI device codes match the target. Only a matching file fills the download labels,
    // and it uses the file date for zero builds.
    if (mKUPFile.isEmpty()) {
        mFileRowLabel1->setText(tr(W::kNoFileSelected));
        mFileRowLabel2->clear();
        mFileVersion->clear();
        mFileFirmware->setText(tr(W::kNoFileSelected));
        mFileBootLoader->clear();
    } else {
        mFileRowLabel1->setText(tr("Version:"));
        mFileRowLabel2->setText(tr("Location:"));
        mFileLocation->setText(mKUPFile);
        if (!Manager().IsKUPFileValid()) {
            mFileVersion->setText(tr(W::kInvalidKUPFile));
            mFileFirmware->setText(tr(W::kInvalidKUPFile));
            mFileBootLoader->clear();
        } else if (Manager().CheckMIDIDeviceCodes()) {
            mFileVersion->setText(CQTUtils::WToQ(Manager().FirmwareVersion()));
            const std::wstring date = Manager().FirmwareDate();
            setVersionLabel(mFileFirmware, false, Manager().FirmwareVersion(), Manager().BuildNumber(), date);
            setVersionLabel(mFileBootLoader, true, Manager().BootLoaderVersion(), Manager().BootLoaderBuildNumber(),
                            date);
            setDownloadLabel(mFirmwareDownload, static_cast<unsigned>(Manager().UpgradeRecommendation()));
            setDownloadLabel(mBootLoaderDownload, static_cast<unsigned>(Manager().BootLoaderUpgradeRecommendation()));
        } else {
            mFileVersion->setText(tr(W::kFileNotForKX1600));
            mFileFirmware->setText(tr(W::kFileNotForKX1600));
            mFileBootLoader->clear();
        }
    }
    updateButton();
}

// Returns 1 when the manager loaded the file, even if the file is for another mixer, and 0
// otherwise. An empty path, as from a cancelled dialog, returns 0 without a warning.
int CFirmwareWindow::SetKUPFile(const QString& inPath)
{
    if (inPath.isEmpty())
        return 0;
    // Only requires ".kup" somewhere in the path: "fw.kup.bak" passes here and is left to the
    // manager.
    if (!inPath.contains(QStringLiteral(".kup"), Qt::CaseInsensitive)) {
        showWarning(W::kNotAKUPFile);
        return 0;
    }
    // Stored and shown before the load result is known, so a failed file still appears with its
    // location and "Invalid KUP file.".
    mKUPFile = inPath;
    const bool loaded = Manager().SetKUPFile(CQTUtils::QToW(inPath));
    UpdateMixerFileInfo();
    if (!loaded) {
        showWarning(W::kInvalidKUPFile);
        return 0;
    }
    if (!Manager().CheckMIDIDeviceCodes())
        showWarning(W::kFileNotForKX1600);
    return 1;
}

void CFirmwareWindow::openButton()
{
    // The folder of the previous file is offered only when one was chosen; otherwise an empty
    // start lets the dialog or handler use its default.
    const QString start = QFileInfo(mKUPFile).absolutePath();
    QString path;
    if (mOpenFileHandler) {
        path = mOpenFileHandler(mKUPFile.isEmpty() ? QString() : start);
    } else {
        QFileDialog dialog(this, tr(kOpenCaption), mKUPFile.isEmpty() ? QString() : start, tr(kFileFilter));
        dialog.setObjectName(QStringLiteral("open file dialog"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    SetKUPFile(path);
    updateButton();
}

void CFirmwareWindow::setMoreInfoBox()
{
    // Read from the keyboard at the moment of the click, on both opening and closing.
    mForceBootLoader->setVisible(QApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
    // A true status opens the box, moves the bar to y 456 and grows the window to 510.
    if (mArrowButton->GetStatus()) {
        mInfoBox->show();
        mButtonBar->move(kBarOpen);
        setFixedSize(kWidth, kOpenHeight);
    } else {
        mInfoBox->hide();
        mButtonBar->move(kBarClosed);
        setFixedSize(kWidth, kClosedHeight);
    }
}

void CFirmwareWindow::burnFirmware()
{
    if (!Manager().IsUpgradeReadyToGo())
        return;
    const bool force = mForceBootLoader->isChecked();
    // Confirmation is asked only when the manager, given the force box, says the boot loader will
    // be written. Escape, Cancel or a handler returning false ends here before any MIDI port is
    // touched.
    if (Manager().BootLoaderWillBeUpdated(force)) {
        const QString text = tr(W::kBootLoaderWarningString);
        bool go = false;
        if (mConfirmHandler) {
            go = mConfirmHandler(text);
        } else {
            QMessageBox box(QMessageBox::Warning, tr("WARNING"), text, QMessageBox::Ok | QMessageBox::Cancel, this);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            go = box.exec() == QMessageBox::Ok;
        }
        if (!go)
            return;
    }
    // No timecode may arrive while the console is being written.
    CConnectionManager& connections = CConnectionManager::Instance();
    CMidiManager* midi = CMidiManager::Instance();
    const uint32_t timecode = connections.GetCurrentMTCSourcePort();
    // The timecode input is closed only if it is open and is not the target mixer's own MIDI input
    // port.
    if (midi->GetInDeviceOpened(timecode) &&
        static_cast<int>(timecode) != connections.GetCurrentMidiInPort(mTargetMixer))
        midi->CloseInputDevice(timecode);
    // Progress goes to the window's own progress widget; the button is then refreshed from the
    // manager's new state.
    Manager().StartUpgrade(*mProgressWidget, force);
    updateButton();
}

void CFirmwareWindow::TimerUpdate()
{
    // Only a cancel that the download took: a flash cannot be cancelled, and
    // its progress stays in sight until it ends.
    if (mProgressWidget->AbortAccepted())
        mProgressWidget->hide();
}

void CFirmwareWindow::paintEvent(QPaintEvent*)
{
    // The background picture fills the window.
}

void CFirmwareWindow::closeEvent(QCloseEvent* inEvent)
{
    // Both the window frame's close and the Close button end here, so the window stays open for
    // the whole upgrade.
    if (CFirmwareManager::IsUpgrading())
        inEvent->ignore();
    else
        inEvent->accept();
}

void CFirmwareWindow::dragEnterEvent(QDragEnterEvent* inEvent)
{
    // File managers name and order their formats freely: any file list
    // will do, as will text or a picture (which are then refused).
    const QMimeData* data = inEvent->mimeData();
    if (data->hasUrls() || data->hasText() || data->hasImage())
        inEvent->acceptProposedAction();
}

void CFirmwareWindow::dropEvent(QDropEvent* inEvent)
{
    const QMimeData* data = inEvent->mimeData();
    // Text or picture drops, accepted in dragEnterEvent, are refused here with a warning.
    if (!data->hasUrls()) {
        showWarning(W::kNotAFile);
        return;
    }
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    // A drop holding only remote URLs is neither accepted nor warned about.
    if (files.isEmpty())
        return;
    inEvent->acceptProposedAction();
    // Only the first file ending in .kup is used. With "notes.txt" and "fw.kup" dropped, fw.kup is
    // loaded; with "notes.txt" alone, the "No KUP file found." warning appears.
    for (const QString& file : files) {
        if (!EndsWithKUP(file))
            continue;
        QFileInfo info(file);
        // A link is replaced by its target, so the target must be a regular file; a folder named
        // "x.kup" gets the not-a-file warning.
        if (info.isSymLink())
            info = QFileInfo(info.symLinkTarget());
        if (!info.isFile()) {
            showWarning(W::kNotAFile);
            return;
        }
        SetKUPFile(info.filePath());
        return;
    }
    showWarning(W::kNoKUPFileFound);
}
