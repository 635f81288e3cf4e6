/*
 * Builds and runs one console's meter window: a collapsible settings panel bound to parameters,
 * three rows of meters, and a tiled, darkened background. All windows share one meter receiver.
 * The first constructor creates it, the last destructor deletes it, and it runs only while at
 * least one window is shown, which setVisible counts. A mutex-guarded registry lets other threads
 * ask whether a console's bridge is shown. Parameter changes reach EventReceived on the
 * event-queue thread, which posts Qt events; customEvent then updates widgets with signals
 * blocked, and edits tagged with mParmClientID are not echoed back.
 */
#include "MeterBridgeWindow.h"

#include "EventManager.h"
#include "ExpansionButton.h"
#include "IoBasicHelper.h"
#include "KDADefs.h"
#include "KDAParms.h"
#include "KDAResources.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "KvMeterUtils.h"
#include "MeterDecayRateEvent.h"
#include "MeterPointEvent.h"
#include "MeterReceiver.h"
#include "MeterRow.h"
#include "MeterWindowEvent.h"
#include "ParmClientIndex.h"
#include "ParmEvent.h"
#include "ParmManager.h"
#include "PortingAssert.h"
#include "QTUtils.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

const char* const CMeterBridgeWindow::kObjectName = "Meter Bridge";

// Shared by every window. Only the constructor and destructor create or delete it, and the other
// methods check it for null before use.
CMeterReceiver* CMeterBridgeWindow::sMeterReceiver = nullptr;
// Number of live windows. When it falls to zero the receiver is deleted.
int CMeterBridgeWindow::sMeterReceiverRefCount = 0;
// Number of windows whose mShown is true. The receiver runs only while this is above zero.
int CMeterBridgeWindow::sVisibleCount = 0;
// Each constructed window takes the current value as its client id, then the counter advances, so
// ids start at 15.
uint8_t CMeterBridgeWindow::sLastParmClientID = 15;

namespace {

// The windows that exist, for the question "is this console's bridge shown"
// that the dispatch thread asks too.
std::mutex& RegistryLock()
{
    // Function-local statics are initialised on first use, so the lock and the list exist before
    // any window registers.
    static std::mutex sLock;
    return sLock;
}
std::vector<CMeterBridgeWindow*>& Registry()
{
    static std::vector<CMeterBridgeWindow*> sWindows;
    return sWindows;
}

CHandle<CParameter> Parm(int inID)
{
    return CParmManager::Instance()->GetParmHandle(inID);
}

QString ParmText(int inID)
{
    // The text form of the parameter's value at index 0, used for the value labels beside the
    // sliders.
    return CQTUtils::WToQ(Parm(inID)->GetString(CIndex(0))->GetString());
}

QString ParmName(int inID)
{
    // The parameter's own name with a colon appended, used as a row label in the settings grid.
    return CQTUtils::WToQ(Parm(inID)->GetParmInfo().mName) + QStringLiteral(":");
}

QPixmap AppPicture(const char* inName)
{
    // Resources are initialised before every load, so the image path resolves whichever picture is
    // asked for first.
    KDAInitResources();
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

QLabel* ValueLabel(QWidget* inParent, const QString& inText)
{
    QLabel* label = new QLabel(inText, inParent);
    label->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // A fixed width keeps the slider from moving as the value text gets longer or shorter.
    label->setFixedWidth(60);
    QFont small = label->font();
    small.setPixelSize(10);
    label->setFont(small);
    return label;
}

void GreyLine(QFrame* ioLine)
{
    ioLine->setFrameStyle(QFrame::Box | QFrame::Plain);
    ioLine->setLineWidth(1);
    ioLine->setMidLineWidth(1);
    QPalette colours = ioLine->palette();
    // Every role in every colour group is set to the same grey, so the frame looks the same
    // whether the window is active, inactive or disabled.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            colours.setColor(static_cast<QPalette::ColorGroup>(group), static_cast<QPalette::ColorRole>(role),
                             QColor(127, 127, 127));
    }
    ioLine->setPalette(colours);
    // A two-pixel-high box frame reads as a horizontal rule next to the settings button.
    ioLine->setFixedHeight(2);
}

// One meter row: its title, how many meters it holds and the meter index it starts at.
struct stRowSpec {
    const char* mTitle;
    int mCount;
    int mFirst;
};

// Rows are contiguous: 0 to 23, 24 to 47 and 48 to 71. The next index, 72, is the master passed by
// buildRows.
const stRowSpec kRows1600[3] = {
    {"Channels 1 - 24", 24, 0}, {"Channels 25 - 48", 24, 24}, {"Mixer and Aux Buss", 24, 48}};
// Here the ranges are 0 to 31, 32 to 63 and 64 to 99, so the master index is 100.
const stRowSpec kRows2400[3] = {
    {"Channels 1 - 32", 32, 0}, {"Channels 33 - 64", 32, 32}, {"Mixer and Aux Buss", 36, 64}};
// Group labels for the third row. Their counts, 3 and 5, match the count used in buildRows.
const char* const kLabels1600[] = {"Buss 1 - 8", "Buss 9 - 16", "Aux 1 - 8"};
const char* const kLabels2400[] = {"Buss 1 - 8", "Buss 9 - 16", "Buss 17 - 24", "Aux 1 - 8", "Aux 9 - 12"};

} // namespace

// Layout comes first, then the size is fixed, and only then is the background built, because it
// uses the final width. Subscription and registration come last, so no event or query sees a
// half-built window.
CMeterBridgeWindow::CMeterBridgeWindow(QWidget* inParent, tToken inToken, Qt::WindowFlags inFlags)
    : QWidget(inParent, inFlags)
    , mParmClientID(sLastParmClientID++)
    , mToken(inToken)
    , mShown(false)
    , mSettingsButton(nullptr)
    , mSettingsBox(nullptr)
    , mMeterType(nullptr)
    , mPointFullCh(nullptr)
    , mPointSimpleCh(nullptr)
    , mPointMaster(nullptr)
    , mDecaySlider(nullptr)
    , mDecayLabel(nullptr)
    , mHoldSlider(nullptr)
    , mHoldLabel(nullptr)
    , mInfinite(nullptr)
    , mLastFiniteHold(3.0)
{
    setObjectName(QString::fromLatin1(kObjectName));
    mStripTexture = AppPicture("StripTexture.png");
    const int model = CConnectionManager::Instance().GetMixerModel(inToken);
    PORTING_ASSERT(model != kMixerModel_Undefined);
    PORTING_ASSERT(GetConsoleIndex() >= 0);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildSettings(layout, model);
    buildRows(layout, model);

    QLabel* bottom = new QLabel(this);
    bottom->setPixmap(AppPicture("WindowBottomTexture.png"));
    bottom->setScaledContents(true);
    bottom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(bottom);

    adjustSize();
    setFixedSize(sizeHint());
    buildBackground();

    // Only parameter changes are delivered. EventReceived filters them down to meter point, decay
    // and hold.
    CEventManager::Instance().Subscribe(kKDAEventQueueID, this, kEventParmChanged);
    // The receiver is created here but not started. It starts when setVisible shows the first
    // window.
    if (sMeterReceiver == nullptr)
        sMeterReceiver = new CMeterReceiver(kKDAEventQueueID);
    ++sMeterReceiverRefCount;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        Registry().push_back(this);
    }
}

CMeterBridgeWindow::~CMeterBridgeWindow()
{
    // First: waits for a delivery in progress, after which none comes. The
    // queue's own list, since a stopped queue is no longer the manager's.
    UnsubscribeAll();
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        std::vector<CMeterBridgeWindow*>& windows = Registry();
        // Erase-remove drops every entry for this window while the lock is held.
        windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    }
    // exchange reads and clears the flag in one step. A window that was counted as shown is
    // uncounted, and the last one to go stops the receiver.
    if (mShown.exchange(false) && --sVisibleCount == 0 && sMeterReceiver != nullptr)
        sMeterReceiver->Stop();
    // The last live window deletes the shared receiver and clears the pointer, so a later
    // constructor creates a fresh one.
    if (--sMeterReceiverRefCount == 0) {
        delete sMeterReceiver;
        sMeterReceiver = nullptr;
    }
}

int CMeterBridgeWindow::GetConsoleIndex() const
{
    return CConnectionManager::Instance().IndexOfToken(mToken);
}

// The first registered window for the token answers. The lock keeps the list stable while another
// thread may be constructing or destroying windows.
bool CMeterBridgeWindow::IsShownForToken(tToken inToken)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const CMeterBridgeWindow* window : Registry()) {
        if (window->mToken == inToken)
            return window->IsShown();
    }
    return false;
}

void CMeterBridgeWindow::HideAll()
{
    // The list is copied so the lock is not held while hide() runs through setVisible and possibly
    // stops the receiver.
    std::vector<CMeterBridgeWindow*> windows;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        windows = Registry();
    }
    // Sorting by token hides the windows in a fixed order, not in the order they were created.
    std::sort(windows.begin(), windows.end(),
              [](const CMeterBridgeWindow* inA, const CMeterBridgeWindow* inB) { return inA->mToken < inB->mToken; });
    for (CMeterBridgeWindow* window : windows)
        window->hide();
}

void CMeterBridgeWindow::buildSettings(QVBoxLayout* ioLayout, int inModel)
{
    QWidget* header = new QWidget(this);
    QHBoxLayout* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    mSettingsButton = new NKorvid::CExpansionButton(tr("Settings").toUpper(), header, "settings expansion button");
    mSettingsButton->setFixedSize(mSettingsButton->sizeHint());
    // Starts checked because the settings box starts visible.
    mSettingsButton->setChecked(true);
    headerLayout->addWidget(mSettingsButton);
    QFrame* line = new QFrame(header);
    GreyLine(line);
    headerLayout->addWidget(line);
    header->setFocusPolicy(Qt::StrongFocus);
    // The header takes the initial focus rather than the first combo box.
    header->setFocus();
    ioLayout->addWidget(header);

    QWidget* container = new QWidget(this);
    QHBoxLayout* containerLayout = new QHBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addSpacing(10);
    mSettingsBox = new QGroupBox(container);
    containerLayout->addWidget(mSettingsBox);
    containerLayout->addSpacing(10);
    QHBoxLayout* boxLayout = new QHBoxLayout(mSettingsBox);

    const bool small = inModel == kMixerModel_KX1600;
    QGridLayout* menus = new QGridLayout();
    menus->setSpacing(2);
    // One entry per menu: its label, its items and the member that receives the new box. The loop
    // writes each box through mBox.
    const struct {
        QString mLabel;
        QStringList mEntries;
        QComboBox** mBox;
    } rows[] = {
        {tr("Meter Type:"), {tr("Regular"), tr("Average")}, &mMeterType},
        {small ? tr("Ch 1-32 Meter Point:") : tr("Ch 1-48 Meter Point:"),
         {tr("Input"), tr("Pre Gate"), tr("Post Gate"), tr("Pre Insert"), tr("Post Fader")},
         &mPointFullCh},
        {small ? tr("Ch 33-48 Meter Point:") : tr("Ch 49-64 Meter Point:"),
         {tr("Input"), tr("Post Fader")},
         &mPointSimpleCh},
        {tr("Buss Meter Point:"), {tr("Pre Comp"), tr("Pre Fader"), tr("Post Fader")}, &mPointMaster},
    };
    int row = 0;
    for (const auto& spec : rows) {
        menus->addWidget(new QLabel(spec.mLabel, mSettingsBox), row, 0);
        QComboBox* box = new QComboBox(mSettingsBox);
        box->addItems(spec.mEntries);
        menus->addWidget(box, row, 1);
        *spec.mBox = box;
        ++row;
    }
    boxLayout->addLayout(menus);
    boxLayout->addSpacing(30);

    QGridLayout* sliders = new QGridLayout();
    sliders->setSpacing(2);
    CHandle<CParameter> decay = Parm(kParmID_MeterDecayRate);
    sliders->addWidget(new QLabel(ParmName(kParmID_MeterDecayRate), mSettingsBox), 0, 0);
    QHBoxLayout* decayLine = new QHBoxLayout();
    mDecaySlider = new QSlider(Qt::Horizontal, mSettingsBox);
    // The range and start value come from the discrete parameter, and one page step moves a single
    // setting. The value is set before the valueChanged connection, so building the window writes
    // nothing back.
    mDecaySlider->setRange(decay->GetMin<tDisc>(CIndex(0)), decay->GetMax<tDisc>(CIndex(0)));
    mDecaySlider->setPageStep(1);
    mDecaySlider->setValue(decay->Get<tDisc>(CIndex(0)));
    mDecayLabel = ValueLabel(mSettingsBox, ParmText(kParmID_MeterDecayRate));
    decayLine->addWidget(mDecaySlider);
    decayLine->addWidget(mDecayLabel);
    sliders->addLayout(decayLine, 0, 1);

    CHandle<CParameter> hold = Parm(kParmID_PeakHoldTime);
    // The parameter's maximum stands for infinite hold. A value equal to it is shown by the
    // checkbox, not the slider.
    const double holdMax = hold->GetMax<tCont>(CIndex(0));
    sliders->addWidget(new QLabel(ParmName(kParmID_PeakHoldTime), mSettingsBox), 1, 0);
    mInfinite = new QCheckBox(tr("Infinite"), mSettingsBox);
    sliders->addWidget(mInfinite, 1, 1);
    double h = hold->Get<tCont>(CIndex(0));
    // When the hold is infinite, the slider shows the parameter's default instead. mLastFiniteHold
    // keeps that value so unchecking Infinite has a finite time to restore.
    if (h == holdMax)
        h = hold->GetDef(CIndex(0));
    mLastFiniteHold = h;
    QHBoxLayout* holdLine = new QHBoxLayout();
    mHoldSlider = new QSlider(Qt::Horizontal, mSettingsBox);
    // The slider works in tenths of a second and stops one step below the maximum, so it can never
    // select infinite. With a maximum of 10 s the top is 99, that is 9.9 s.
    mHoldSlider->setRange(static_cast<int>(hold->GetMin<tCont>(CIndex(0)) * 10),
                          static_cast<int>(10 * (holdMax - 0.1)));
    mHoldSlider->setPageStep(1);
    mHoldSlider->setValue(static_cast<int>(h * 10));
    mHoldLabel = ValueLabel(mSettingsBox, QString());
    holdLine->addWidget(mHoldSlider);
    holdLine->addWidget(mHoldLabel);
    sliders->addLayout(holdLine, 2, 1);
    QPushButton* clear = new QPushButton(tr("Clear Peaks"), mSettingsBox);
    clear->setObjectName(QStringLiteral("clear peaks button"));
    clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sliders->addWidget(clear, 3, 1);
    boxLayout->addLayout(sliders);
    // Sets the checkbox and the enabled states from the real value. In the infinite case
    // updateHoldUI leaves the label alone, so the next line fills it with the fallback time and
    // its units.
    updateHoldUI(hold->Get<tCont>(CIndex(0)));
    if (hold->Get<tCont>(CIndex(0)) == holdMax)
        mHoldLabel->setText(QString::number(h, 'g', 6) + QStringLiteral(" ") + CQTUtils::WToQ(hold->GetUnits(true)));

    ioLayout->addWidget(container);

    connect(mSettingsButton, &QAbstractButton::toggled, this, &CMeterBridgeWindow::SettingsExpansion);
    // activated fires only on a user's choice, not on setCurrentIndex, so menu updates made in
    // customEvent send nothing back to the console.
    connect(mMeterType, QOverload<int>::of(&QComboBox::activated), this, &CMeterBridgeWindow::MeterTypeMenuSelect);
    connect(mPointFullCh, QOverload<int>::of(&QComboBox::activated), this,
            &CMeterBridgeWindow::MeterPointFullChMenuSelect);
    connect(mPointSimpleCh, QOverload<int>::of(&QComboBox::activated), this,
            &CMeterBridgeWindow::MeterPointSimpleChMenuSelect);
    connect(mPointMaster, QOverload<int>::of(&QComboBox::activated), this,
            &CMeterBridgeWindow::MeterPointMasterMenuSelect);
    connect(clear, &QPushButton::released, this, &CMeterBridgeWindow::ClearPeaks);
    // valueChanged also fires on setValue from code, which is why the update functions block these
    // sliders' signals.
    connect(mDecaySlider, &QSlider::valueChanged, this, &CMeterBridgeWindow::SetMeterDecayRate);
    connect(mHoldSlider, &QSlider::valueChanged, this, &CMeterBridgeWindow::SetMeterWindowFromSlider);
    connect(mInfinite, &QCheckBox::toggled, this, &CMeterBridgeWindow::InfinityToggled);
}

void CMeterBridgeWindow::buildRows(QVBoxLayout* ioLayout, int inModel)
{
    const bool small = inModel == kMixerModel_KX1600;
    const stRowSpec* specs = small ? kRows1600 : kRows2400;
    // The master pair's meter index follows the last row's meters: 48 + 24 = 72, or 64 + 36 = 100.
    const int master = small ? 72 : 100;
    const int index = GetConsoleIndex();
    for (int r = 0; r < 3; ++r) {
        NKorvid::CMeterRow* row =
            new NKorvid::CMeterRow(this, tr(specs[r].mTitle).toUpper(), specs[r].mCount, 8, specs[r].mFirst, index,
                                   kParmID_RegularMeter, kParmID_PeakMeter, master);
        connect(row, &NKorvid::CMeterRow::ExpandStateChange, this, &CMeterBridgeWindow::MeterRowExpansion);
        ioLayout->addWidget(row);
        mRows.push_back(row);
    }
    const int count = small ? 3 : 5;
    for (int i = 0; i < count; ++i)
        mRows[2]->SetGroupLabel(i, tr(small ? kLabels1600[i] : kLabels2400[i]));
    // Until shown, the lowest row carries the master pair.
    for (size_t r = 0; r + 1 < mRows.size(); ++r)
        mRows[r]->HideMaster();
}

void CMeterBridgeWindow::buildBackground()
{
    // Without the texture the window keeps its default background.
    if (mStripTexture.isNull())
        return;
    // One strip high and as wide as the fixed window. A pixmap brush repeats, so the darkened
    // strip tiles down the whole window.
    QPixmap background(width(), mStripTexture.height());
    {
        QPainter painter(&background);
        painter.drawTiledPixmap(background.rect(), mStripTexture);
    }
    // Converted to a 32-bit RGB image before the gradient is applied to its pixels.
    QImage image = background.toImage().convertToFormat(QImage::Format_RGB32);
    NKorvid::MirroredGradientDarken(image);
    for (NKorvid::CMeterRow* row : mRows)
        row->SetRowWidth(width());
    QPalette colours = palette();
    colours.setBrush(backgroundRole(), QBrush(QPixmap::fromImage(image)));
    setPalette(colours);
    setAutoFillBackground(true);
}

void CMeterBridgeWindow::setVisible(bool inVisible)
{
    // Every way of showing and hiding passes here (show, hide, the title
    // bar's close), so the count of shown windows stays right.
    if (inVisible && !mShown.load()) {
        mShown.store(true);
        if (sVisibleCount++ == 0 && sMeterReceiver != nullptr)
            sMeterReceiver->Start();
        QWidget::setVisible(true);
        for (NKorvid::CMeterRow* row : mRows)
            row->SetExpand(row->IsExpanded());
        return;
    }
    if (!inVisible && mShown.load()) {
        mShown.store(false);
        if (--sVisibleCount == 0 && sMeterReceiver != nullptr)
            sMeterReceiver->Stop();
    }
    QWidget::setVisible(inVisible);
}

int CMeterBridgeWindow::GetExpansionStates() const
{
    // Bit 0 is the settings box and bit r + 1 is row r. With settings shown and rows 0 and 2
    // expanded, the result is 1 | 2 | 8 = 11.
    int states = mSettingsBox->isHidden() ? 0 : 1;
    for (size_t r = 0; r < mRows.size(); ++r) {
        if (mRows[r]->IsExpanded())
            states |= 1 << (r + 1);
    }
    return states;
}

void CMeterBridgeWindow::UpdateExpansionStates(int inStates)
{
    // Reverses GetExpansionStates. Each missing bit collapses its part.
    SettingsExpansion((inStates & 1) != 0);
    for (size_t r = 0; r < mRows.size(); ++r)
        mRows[r]->SetExpand((inStates & (1 << (r + 1))) != 0);
}

QString CMeterBridgeWindow::GetMeterTypeAsString() const
{
    return mMeterType->currentText();
}

void CMeterBridgeWindow::SetMeterType(const QString& inText)
{
    // Text that matches no entry is ignored and the current type is kept. A match is applied to
    // the rows as if the user had chosen it.
    const int index = mMeterType->findText(inText);
    if (index < 0)
        return;
    mMeterType->setCurrentIndex(index);
    MeterTypeMenuSelect(index);
}

void CMeterBridgeWindow::SaveSettings() const
{
    stMeterBridgeSettings settings;
    settings.mVisible = IsShown();
    settings.mPosX = x();
    settings.mPosY = y();
    settings.mExpansionStates = GetExpansionStates();
    settings.mMeterType = GetMeterTypeAsString();
    // Keyed by the console's serial number, so each console keeps its own position, expansion and
    // meter type.
    CKDASettings().SetMeterBridgeSettings(CConnectionManager::Instance().GetSerialNumber(mToken).AsQString(), settings);
}

void CMeterBridgeWindow::RestoreSettings()
{
    const stMeterBridgeSettings settings =
        CKDASettings().GetMeterBridgeSettings(CConnectionManager::Instance().GetSerialNumber(mToken).AsQString());
    UpdateExpansionStates(settings.mExpansionStates);
    SetMeterType(settings.mMeterType);
    // Saved as x() and y(), the frame's corner: placed as that, once the
    // rows have their size.
    CWindowPlacement::Place(this, CIoBasicHelper::BoundedPosition(QPoint(settings.mPosX, settings.mPosY)));
    // Shown last, so the window appears already expanded and in its restored place.
    if (settings.mVisible)
        show();
}

void CMeterBridgeWindow::MeterTypeMenuSelect(int inIndex)
{
    for (NKorvid::CMeterRow* row : mRows)
        row->SetParmID(inIndex == 1 ? kParmID_AverageMeter : kParmID_RegularMeter);
}

void CMeterBridgeWindow::MeterPointFullChMenuSelect(int inIndex)
{
    // The menu index goes unchanged to the receiver for this console's group. Nothing is sent
    // while no receiver exists.
    if (sMeterReceiver != nullptr)
        sMeterReceiver->sendMeterPointChange(CMeterReceiver::kMeterPointGroup_FullCh, inIndex,
                                             static_cast<unsigned>(GetConsoleIndex()));
}

void CMeterBridgeWindow::MeterPointSimpleChMenuSelect(int inIndex)
{
    if (sMeterReceiver != nullptr)
        sMeterReceiver->sendMeterPointChange(CMeterReceiver::kMeterPointGroup_SimpleCh, inIndex,
                                             static_cast<unsigned>(GetConsoleIndex()));
}

void CMeterBridgeWindow::MeterPointMasterMenuSelect(int inIndex)
{
    if (sMeterReceiver != nullptr)
        sMeterReceiver->sendMeterPointChange(CMeterReceiver::kMeterPointGroup_MasterBuss, inIndex,
                                             static_cast<unsigned>(GetConsoleIndex()));
}

void CMeterBridgeWindow::refit()
{
    // The layout is worked out at once, without a nested event loop: this
    // runs inside button handlers and at start-up.
    if (layout() != nullptr)
        layout()->invalidate();
    adjustSize();
    setFixedSize(sizeHint());
    if (layout() != nullptr)
        layout()->activate();
}

void CMeterBridgeWindow::MeterRowExpansion(bool inExpanded)
{
    (void)inExpanded;
    // The master pair goes to the lowest expanded row. For example, with rows 0 and 1 expanded it
    // goes to row 1. With no row expanded, lowest stays 0 and row 0 carries it.
    size_t lowest = 0;
    for (size_t r = 0; r < mRows.size(); ++r) {
        if (mRows[r]->IsExpanded())
            lowest = r;
    }
    for (size_t r = 0; r < mRows.size(); ++r) {
        if (r == lowest)
            mRows[r]->ShowMaster();
        else
            mRows[r]->HideMaster();
    }
    refit();
}

void CMeterBridgeWindow::SettingsExpansion(bool inOn)
{
    {
        // Blocked so setChecked does not emit toggled and call this method again.
        // UpdateExpansionStates calls it directly, not only through the button.
        const QSignalBlocker blocker(mSettingsButton);
        mSettingsButton->setChecked(inOn);
    }
    mSettingsBox->setVisible(inOn);
    refit();
}

void CMeterBridgeWindow::ClearPeaks()
{
    CMeterReceiver::RequestClearPeakHolds();
}

void CMeterBridgeWindow::SetMeterDecayRate(int inRate)
{
    CHandle<CParameter> decay = Parm(kParmID_MeterDecayRate);
    // The parameter is set only when the value differs. The write carries this window's client id,
    // so EventReceived ignores its echo. The label text is then read back from the parameter.
    if (inRate != decay->Get<tDisc>(CIndex(0)))
        decay->Set(CParmClientIndex(mParmClientID, 0), CParmVal(static_cast<tDisc>(inRate)));
    mDecayLabel->setText(ParmText(kParmID_MeterDecayRate));
}

void CMeterBridgeWindow::SetMeterWindowFromSlider(int inTenths)
{
    // Tenths to seconds: a slider value of 35 gives 3.5 s, which is also remembered as the last
    // finite time.
    mLastFiniteHold = inTenths / 10.0;
    Parm(kParmID_PeakHoldTime)->Set(CParmClientIndex(mParmClientID, 0), CParmVal(mLastFiniteHold));
    mHoldLabel->setText(ParmText(kParmID_PeakHoldTime));
}

void CMeterBridgeWindow::InfinityToggled(bool inOn)
{
    CHandle<CParameter> hold = Parm(kParmID_PeakHoldTime);
    // Checking Infinite writes the parameter's maximum. Unchecking restores the last finite time.
    // The slider stays disabled while the hold is infinite.
    hold->Set(CParmClientIndex(mParmClientID, 0), CParmVal(inOn ? hold->GetMax<tCont>(CIndex(0)) : mLastFiniteHold));
    mHoldSlider->setEnabled(!inOn);
    mHoldLabel->setEnabled(!inOn);
    if (!inOn)
        mHoldLabel->setText(ParmText(kParmID_PeakHoldTime));
}

void CMeterBridgeWindow::updateHoldUI(double inSeconds)
{
    CHandle<CParameter> hold = Parm(kParmID_PeakHoldTime);
    // Called at build time and for changes from other clients. Only an exact match with the
    // maximum counts as infinite.
    if (inSeconds != hold->GetMax<tCont>(CIndex(0))) {
        mHoldSlider->setEnabled(true);
        mHoldLabel->setEnabled(true);
        {
            // Blocked so neither InfinityToggled nor SetMeterWindowFromSlider fires and writes the
            // value back to the parameter.
            const QSignalBlocker blocker(mInfinite);
            mInfinite->setChecked(false);
        }
        mLastFiniteHold = inSeconds;
        {
            const QSignalBlocker blocker(mHoldSlider);
            // The conversion truncates, so 2.35 s puts the slider at 23.
            mHoldSlider->setValue(static_cast<int>(inSeconds * 10));
        }
        mHoldLabel->setText(ParmText(kParmID_PeakHoldTime));
    } else {
        mHoldSlider->setEnabled(false);
        mHoldLabel->setEnabled(false);
        const QSignalBlocker blocker(mInfinite);
        mInfinite->setChecked(true);
    }
}

void CMeterBridgeWindow::updateDecayUI(int inRate)
{
    // A matching value returns early, which also skips the label refresh.
    if (mDecaySlider->value() == inRate)
        return;
    {
        const QSignalBlocker blocker(mDecaySlider);
        mDecaySlider->setValue(inRate);
    }
    mDecayLabel->setText(ParmText(kParmID_MeterDecayRate));
}

void CMeterBridgeWindow::EventReceived(const CHandle<CEvent>& inEvent)
{
    // Event-queue thread: no widget is touched here, only events posted.
    if (inEvent->GetType() != kEventParmChanged)
        return;
    int id = 0;
    CParmClientIndex index;
    CParmVal value;
    // An event whose id, index or value cannot be read is dropped.
    if (CParmEvent::GetParmID(*inEvent, id) != 0 || CParmEvent::GetClientIndex(*inEvent, index) != 0 ||
        CParmEvent::GetParmVal(*inEvent, value) != 0)
        return;
    // Meter point ids are treated as a run starting at the full-channel id, so the group posted is
    // 0, 1 or 2. Only an index that names this window's console passes; there is no client-id
    // check on this branch.
    if (id >= kParmID_MeterPointFullChannels && id <= kParmID_MeterPointMaster) {
        if (index.GetNumIndices() == 1 && static_cast<int>(index.GetIndex(0)) == GetConsoleIndex())
            QCoreApplication::postEvent(this,
                                        new CMeterPointEvent(id - kParmID_MeterPointFullChannels, value.Get<tDisc>()));
    } else if (id == kParmID_MeterDecayRate && index.GetParmClientID() != mParmClientID) {
        QCoreApplication::postEvent(this, new CMeterDecayRateEvent(value.Get<tDisc>()));
    } else if (id == kParmID_PeakHoldTime && index.GetParmClientID() != mParmClientID) {
        QCoreApplication::postEvent(this, new CMeterWindowEvent(value.Get<tCont>()));
    }
}

void CMeterBridgeWindow::customEvent(QEvent* inEvent)
{
    // Posted events arrive here on the GUI thread. setCurrentIndex does not emit activated, so the
    // new meter point is not sent back. Groups outside 0 to 2 are ignored.
    if (const CMeterPointEvent* point = dynamic_cast<const CMeterPointEvent*>(inEvent)) {
        QComboBox* boxes[3] = {mPointFullCh, mPointSimpleCh, mPointMaster};
        if (point->GetGroup() >= 0 && point->GetGroup() < 3)
            boxes[point->GetGroup()]->setCurrentIndex(point->GetPoint());
    } else if (const CMeterDecayRateEvent* decay = dynamic_cast<const CMeterDecayRateEvent*>(inEvent)) {
        updateDecayUI(decay->GetRate());
    } else if (const CMeterWindowEvent* hold = dynamic_cast<const CMeterWindowEvent*>(inEvent)) {
        updateHoldUI(hold->GetSeconds());
    } else {
        QWidget::customEvent(inEvent);
    }
}
