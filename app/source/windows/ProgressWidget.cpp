/*
 * Runs a modal progress dialog that worker threads drive through thread-safe setters. Each setter
 * takes mLock, updates the shared state in mShared and posts a CProgressUpdateEvent to the widget.
 * customEvent then applies those events on the GUI thread, and mShown records what the window
 * currently shows. A cancel from the button, Escape or closing the window only sets
 * mShared.mAbortRequested. The worker must poll AbortRequested, which either refuses the request
 * or accepts it and posts AbortAccepted; that puts the window into winding down until the next
 * start. ResetAll or SetActive(true) clears the cancel state before a new operation, and in
 * firmware mode reaching 100 percent hides the window, reports completion once and the window
 * refuses to close.
 */
#include "ProgressWidget.h"

#include "IoBasicHelper.h"
#include "KDADefs.h"
#include "PortingAssert.h"
#include "ProjectEvent.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kInitialTitle = "Work in progress...";
constexpr const char* kInitialText = "Please wait...";
constexpr const char* kResetText = "Work in Progress";
constexpr int kMargin = 7;
constexpr int kBarSpacing = 5;
constexpr int kButtonStretch = 50;
constexpr int kWidth = 300;
constexpr int kHeight = 140;
// At this value the cancel button both requests an abort and hides.
constexpr int kAlmostDone = 99;

// A null pointer becomes an empty string, so no setter ever builds a std::string from null.
std::string TextOf(const char* inText)
{
    return inText ? std::string(inText) : std::string();
}

} // namespace

CProgressWidget::CProgressWidget(QWidget* inParent, bool inFirmwareMode)
    : QWidget(inParent, Qt::Dialog)
    , mFirmwareMode(inFirmwareMode)
{
    setWindowModality(Qt::WindowModal);
    hide();
    setWindowTitle(QString::fromLatin1(kInitialTitle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    mLabel = new QLabel(QString::fromLatin1(kInitialText), this);
    // Error messages are longer than the fixed width.
    mLabel->setWordWrap(true);
    // Project names are shown here: never read as markup.
    mLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(mLabel);
    // Seeded with the text on screen, so a first SetText with that same text posts nothing.
    mShared.mLastText = kInitialText;

    auto* barRow = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barRow);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addSpacing(kBarSpacing);
    mProgressBar = new QProgressBar(barRow);
    // The bar holds whole numbers; SetPercent truncates the float before the bar sees it.
    mProgressBar->setRange(0, 100);
    mProgressBar->setValue(0);
    barLayout->addWidget(mProgressBar);
    barLayout->addSpacing(kBarSpacing);
    layout->addWidget(barRow);

    auto* buttonRow = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addStretch(kButtonStretch);
    // Reset puts this label back, undoing any SetButtonText.
    mCancelButton = new QPushButton(QString::fromLatin1(kDefaultCancelButtonLabel), buttonRow);
    mCancelButton->setDefault(true);
    // Keys go to the window, whose Return and Escape rules differ from a
    // focused button's.
    mCancelButton->setFocusPolicy(Qt::NoFocus);
    buttonLayout->addWidget(mCancelButton);
    layout->addWidget(buttonRow);
    connect(mCancelButton, &QPushButton::clicked, this, &CProgressWidget::cancelPressed);

    // Lets the window itself take the keys that keyPressEvent handles, since the button never
    // takes focus.
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kWidth, kHeight);

    const QPixmap strip(QString::fromLatin1(NKDADefs::ImagePath) + QStringLiteral("StripTexture.png"));
    // A missing image leaves the default palette in place.
    if (!strip.isNull()) {
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, QBrush(strip));
        setPalette(pal);
        setAutoFillBackground(true);
    }
}

CProgressWidget::~CProgressWidget() = default;

// Posted under the lock, so that the order of the posts is the order in which
// the callers changed the shared state.
void CProgressWidget::Post(CProgressUpdateEvent::tKind inKind, const std::string& inText, float inPercent, bool inFlag)
{
    // Qt takes ownership of the posted event and deletes it after delivery; callers must already
    // hold mLock.
    QCoreApplication::postEvent(this, new CProgressUpdateEvent(inKind, inText, inPercent, inFlag));
}

void CProgressWidget::ForgetCancel()
{
    // Callers hold mLock; every caller in this file does.
    mShared.mAbortRequested = false;
    mShared.mAbortAccepted = false;
}

void CProgressWidget::ResetAll()
{
    std::lock_guard<std::mutex> lock(mLock);
    ForgetCancel();
    mShared.mCanBeAborted = true;
    // -1 stands for "nothing posted", so the next SetPercent posts even if it repeats the old
    // value.
    mShared.mLastPercent = -1;
    // Emptied rather than set to a text, so the next SetText posts whatever it carries.
    mShared.mLastText.reset();
    Post(CProgressUpdateEvent::kProgressUpdate_Reset);
}

void CProgressWidget::SetActive(bool inShow)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (inShow) {
        ForgetCancel();
        // Percentages dropped while winding down left the bar behind.
        mShared.mLastPercent = -1;
    }
    // Hiding leaves any cancel state as it is; only showing clears it.
    Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, inShow);
}

void CProgressWidget::SetTitle(const char* inTitle)
{
    std::lock_guard<std::mutex> lock(mLock);
    Post(CProgressUpdateEvent::kProgressUpdate_Title, TextOf(inTitle));
}

void CProgressWidget::SetPercent(float inPercentComplete)
{
    // Example: 42.7 gives value 42, and if the last value was also 42 nothing is posted. A
    // percentage of exactly 100 is posted every time it is set.
    const float percent = ClampPercent(inPercentComplete);
    const int value = static_cast<int>(percent);
    std::lock_guard<std::mutex> lock(mLock);
    const int previous = mShared.mLastPercent;
    mShared.mLastPercent = value;
    if (previous != value || percent == 100.0f)
        Post(CProgressUpdateEvent::kProgressUpdate_Percent, std::string(), percent);
    if (value != 100)
        return;
    // Auto close hides the window on reaching 100; it is only consulted here.
    if (mShared.mAutoClose)
        Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, false);
    // Nothing in this file clears this flag, so only the first completion in this widget's life
    // hides the window and posts FirmwareUpdateDone.
    if (mFirmwareMode && !mShared.mFirmwareDoneReported) {
        mShared.mFirmwareDoneReported = true;
        Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, false);
        // The application object reports the finished update and quits.
        CProjectEvent::Post(QCoreApplication::instance(), QStringLiteral("FirmwareUpdateDone"),
                            CProjectEvent::kProjectEvent_FirmwareUpdateDone, 0);
    }
}

void CProgressWidget::PostText(const char* inText, bool inAlways)
{
    const std::string text = TextOf(inText);
    std::lock_guard<std::mutex> lock(mLock);
    // inAlways skips the duplicate check, so the same text can be posted again.
    if (!inAlways && mShared.mLastText == text)
        return;
    mShared.mLastText = text;
    Post(CProgressUpdateEvent::kProgressUpdate_Text, text);
}

void CProgressWidget::SetText(const char* inText)
{
    PostText(inText, false);
}

// The overload with an unnamed bool exists to force the post whatever the text last posted.
void CProgressWidget::SetText(const char* inText, bool)
{
    PostText(inText, true);
}

void CProgressWidget::SetButtonText(const char* inText)
{
    std::lock_guard<std::mutex> lock(mLock);
    Post(CProgressUpdateEvent::kProgressUpdate_ButtonText, TextOf(inText));
}

void CProgressWidget::SetCanBeAborted(bool inCanBeAborted)
{
    std::lock_guard<std::mutex> lock(mLock);
    // The shared flag takes effect at once for AbortRequested. The button only follows when the
    // posted event is applied.
    mShared.mCanBeAborted = inCanBeAborted;
    Post(CProgressUpdateEvent::kProgressUpdate_CanBeAborted, std::string(), 0.0f, inCanBeAborted);
}

// Polled by the worker. If no cancel was requested, it returns false. An already accepted cancel
// returns true on every call. If the operation cannot be aborted, the request is dropped and the
// call returns false; otherwise the cancel is accepted.
bool CProgressWidget::AbortRequested()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mShared.mAbortRequested)
        return false;
    // Once taken, a cancel holds until the next operation starts.
    if (mShared.mAbortAccepted)
        return true;
    if (!mShared.mCanBeAborted) {
        // Refused: the operation goes on, and so does its window.
        mShared.mAbortRequested = false;
        return false;
    }
    mShared.mAbortAccepted = true;
    // Posted once per cancel, since mAbortAccepted is set just before it and short-circuits later
    // calls; its event starts the winding down in the window.
    Post(CProgressUpdateEvent::kProgressUpdate_AbortAccepted);
    return true;
}

bool CProgressWidget::AbortAccepted() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mShared.mAbortAccepted;
}

void CProgressWidget::SetAutoClose(bool inAutoClose)
{
    std::lock_guard<std::mutex> lock(mLock);
    // Posts nothing; SetPercent reads it when the value reaches 100.
    mShared.mAutoClose = inAutoClose;
}

void CProgressWidget::SetErrorOut(bool inErrorOut)
{
    std::lock_guard<std::mutex> lock(mLock);
    // While the error flag is shown, the cancel button, Escape and Return dismiss the window
    // instead of asking for an abort.
    Post(CProgressUpdateEvent::kProgressUpdate_ErrorOut, std::string(), 0.0f, inErrorOut);
}

void CProgressWidget::hideProgressWindow()
{
    std::lock_guard<std::mutex> lock(mLock);
    // Hides the window without touching the shared cancel or percentage state.
    Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, false);
}

int CProgressWidget::BarValue() const
{
    // Reads the widget, so only the GUI-thread handlers below call it.
    return mProgressBar->value();
}

void CProgressWidget::customEvent(QEvent* inEvent)
{
    // Any custom event of another class yields null here.
    const auto* event = dynamic_cast<const CProgressUpdateEvent*>(inEvent);
    PORTING_ASSERT(event != NULL);
    ApplyUpdate(*event);
}

// Title, percentage and can-be-aborted updates are the kinds dropped while winding down.
bool CProgressWidget::ShownWhileWindingDown(const CProgressUpdateEvent& inEvent)
{
    switch (inEvent.GetKind()) {
    case CProgressUpdateEvent::kProgressUpdate_Title:
    case CProgressUpdateEvent::kProgressUpdate_Percent:
    case CProgressUpdateEvent::kProgressUpdate_CanBeAborted:
        return false;
    default:
        return true;
    }
}

void CProgressWidget::ApplyUpdate(const CProgressUpdateEvent& inEvent)
{
    // After an accepted cancel the operation is winding down: its last
    // words, its button, its error and hiding still reach the window, and a
    // new start ends the winding down.
    if (mShown.mWindingDown && !ShownWhileWindingDown(inEvent))
        return;

    // Converted for every kind; it is empty for kinds that carry no text.
    const QString text = QString::fromStdString(inEvent.GetText());
    switch (inEvent.GetKind()) {
    case CProgressUpdateEvent::kProgressUpdate_Title:
        setWindowTitle(text);
        break;
    case CProgressUpdateEvent::kProgressUpdate_Text:
        mLabel->setText(text);
        // repaint paints at once instead of waiting for the next scheduled paint.
        mLabel->repaint();
        break;
    case CProgressUpdateEvent::kProgressUpdate_Percent:
        mProgressBar->setValue(static_cast<int>(inEvent.GetPercent()));
        mProgressBar->update();
        break;
    case CProgressUpdateEvent::kProgressUpdate_Reset:
        mLabel->setText(QString::fromLatin1(kResetText));
        mProgressBar->setValue(0);
        mCancelButton->setText(QString::fromLatin1(kDefaultCancelButtonLabel));
        mCancelButton->setEnabled(true);
        // Returns every shown flag to its defaults, which also ends winding down and error mode.
        mShown = stShown();
        break;
    case CProgressUpdateEvent::kProgressUpdate_CanBeAborted:
        mShown.mCanBeAborted = inEvent.GetFlag();
        mCancelButton->setEnabled(inEvent.GetFlag());
        if (!inEvent.GetFlag()) {
            // A cancel pressed before the window learnt that the operation
            // cannot stop is refused, not kept for later.
            std::lock_guard<std::mutex> lock(mLock);
            // This is the GUI thread, so the lock is taken here for the shared state; a cancel
            // already accepted still stands.
            if (!mShared.mAbortAccepted)
                mShared.mAbortRequested = false;
        }
        break;
    case CProgressUpdateEvent::kProgressUpdate_Active:
        if (inEvent.GetFlag()) {
            mShown.mWindingDown = false;
            // No window manager places it on a bare X server.
            if (isHidden())
                CIoBasicHelper::CentreOverParent(this);
            show();
        } else {
            hide();
        }
        break;
    case CProgressUpdateEvent::kProgressUpdate_ButtonText:
        mCancelButton->setText(text);
        break;
    case CProgressUpdateEvent::kProgressUpdate_ErrorOut:
        mShown.mErrorOut = inEvent.GetFlag();
        break;
    case CProgressUpdateEvent::kProgressUpdate_AbortAccepted:
        mShown.mWindingDown = true;
        break;
    }
    repaint();
}

// Example: with the bar at 50 an abort is requested and the window stays. At 99 an abort is
// requested and the window hides. At 100 the window only hides.
void CProgressWidget::cancelPressed()
{
    // Dismissing an error ends it; it asks nothing of the operation.
    if (mShown.mErrorOut) {
        mShown.mErrorOut = false;
        hide();
        return;
    }
    // An operation that cannot stop ignores the press completely.
    if (!mShown.mCanBeAborted)
        return;
    const int value = BarValue();
    if (value <= kAlmostDone) {
        std::lock_guard<std::mutex> lock(mLock);
        mShared.mAbortRequested = true;
    }
    if (value >= kAlmostDone)
        hide();
}

void CProgressWidget::keyPressEvent(QKeyEvent* inEvent)
{
    switch (inEvent->key()) {
    case Qt::Key_Escape:
        cancelPressed();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return never asks for an abort. It only closes an abortable window whose bar is at 99 or
        // more, or dismisses an error.
        if (mShown.mCanBeAborted && BarValue() >= kAlmostDone) {
            hide();
        } else if (mShown.mErrorOut) {
            mShown.mErrorOut = false;
            hide();
        }
        break;
    default:
        QWidget::keyPressEvent(inEvent);
        break;
    }
}

void CProgressWidget::closeEvent(QCloseEvent* inEvent)
{
    // Firmware mode refuses every close, whatever the progress.
    if (mFirmwareMode) {
        inEvent->ignore();
        return;
    }
    // As the cancel button, except that the window goes in every case.
    cancelPressed();
    inEvent->accept();
}
