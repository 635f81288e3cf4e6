#include "ProgressWidget.h"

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
    mLastText = kInitialText;

    auto* barRow = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barRow);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addSpacing(kBarSpacing);
    mProgressBar = new QProgressBar(barRow);
    mProgressBar->setRange(0, 100);
    mProgressBar->setValue(0);
    barLayout->addWidget(mProgressBar);
    barLayout->addSpacing(kBarSpacing);
    layout->addWidget(barRow);

    auto* buttonRow = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addStretch(kButtonStretch);
    mCancelButton = new QPushButton(QString::fromLatin1(kDefaultCancelButtonLabel), buttonRow);
    mCancelButton->setDefault(true);
    // Keys go to the window, whose Return and Escape rules differ from a
    // focused button's.
    mCancelButton->setFocusPolicy(Qt::NoFocus);
    buttonLayout->addWidget(mCancelButton);
    layout->addWidget(buttonRow);
    connect(mCancelButton, &QPushButton::clicked, this, &CProgressWidget::cancelPressed);

    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kWidth, kHeight);

    const QPixmap strip(QString::fromLatin1(NKDADefs::ImagePath) + QStringLiteral("StripTexture.png"));
    if (!strip.isNull()) {
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, QBrush(strip));
        setPalette(pal);
        setAutoFillBackground(true);
    }
}

CProgressWidget::~CProgressWidget() = default;

void CProgressWidget::Post(CProgressUpdateEvent::tKind inKind, const std::string& inText, float inPercent, bool inFlag)
{
    QCoreApplication::postEvent(this, new CProgressUpdateEvent(inKind, inText, inPercent, inFlag));
}

void CProgressWidget::ResetAll()
{
    // Whether the reset takes effect is only known on the GUI thread.
    mLastPercent = -1;
    {
        std::lock_guard<std::mutex> lock(mLastTextLock);
        mLastText.reset();
    }
    Post(CProgressUpdateEvent::kProgressUpdate_Reset);
}

void CProgressWidget::SetActive(bool inShow)
{
    if (inShow) {
        mAbortRequested = false;
        // Percentages dropped during the abort left the bar behind.
        mLastPercent = -1;
    }
    Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, inShow);
}

void CProgressWidget::SetTitle(const char* inTitle)
{
    Post(CProgressUpdateEvent::kProgressUpdate_Title, TextOf(inTitle));
}

void CProgressWidget::SetPercent(float inPercentComplete)
{
    const float percent = ClampPercent(inPercentComplete);
    const int value = static_cast<int>(percent);
    const int previous = mLastPercent.exchange(value);
    if (previous != value || percent == 100.0f)
        Post(CProgressUpdateEvent::kProgressUpdate_Percent, std::string(), percent);
    if (value != 100)
        return;
    if (mAutoClose)
        Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, false);
    if (mFirmwareMode && !mFirmwareDoneReported.exchange(true)) {
        Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, false);
        // The application object reports the finished update and quits.
        CProjectEvent::Post(QCoreApplication::instance(), QStringLiteral("FirmwareUpdateDone"),
                            CProjectEvent::kProjectEvent_FirmwareUpdateDone, 0);
    }
}

void CProgressWidget::PostText(const char* inText, bool inAlways)
{
    const std::string text = TextOf(inText);
    {
        std::lock_guard<std::mutex> lock(mLastTextLock);
        if (!inAlways && mLastText == text)
            return;
        mLastText = text;
    }
    Post(CProgressUpdateEvent::kProgressUpdate_Text, text);
}

void CProgressWidget::SetText(const char* inText)
{
    PostText(inText, false);
}

void CProgressWidget::SetText(const char* inText, bool)
{
    PostText(inText, true);
}

void CProgressWidget::SetButtonText(const char* inText)
{
    Post(CProgressUpdateEvent::kProgressUpdate_ButtonText, TextOf(inText));
}

void CProgressWidget::SetCanBeAborted(bool inCanBeAborted)
{
    Post(CProgressUpdateEvent::kProgressUpdate_CanBeAborted, std::string(), 0.0f, inCanBeAborted);
}

bool CProgressWidget::AbortRequested()
{
    return mAbortRequested;
}

void CProgressWidget::SetAutoClose(bool inAutoClose)
{
    mAutoClose = inAutoClose;
}

void CProgressWidget::SetErrorOut(bool inErrorOut)
{
    mErrorOut = inErrorOut;
}

void CProgressWidget::hideProgressWindow()
{
    Post(CProgressUpdateEvent::kProgressUpdate_Active, std::string(), 0.0f, false);
}

int CProgressWidget::BarValue() const
{
    return mProgressBar->value();
}

void CProgressWidget::customEvent(QEvent* inEvent)
{
    const auto* event = dynamic_cast<const CProgressUpdateEvent*>(inEvent);
    PORTING_ASSERT(event != NULL);
    ApplyUpdate(*event);
}

void CProgressWidget::ApplyUpdate(const CProgressUpdateEvent& inEvent)
{
    const CProgressUpdateEvent::tKind kind = inEvent.GetKind();
    const QString text = QString::fromStdString(inEvent.GetText());

    // After a cancel request the operation is winding down: only its last
    // words, its button and hiding still reach the window.
    if (mAbortRequested) {
        const bool passes = kind == CProgressUpdateEvent::kProgressUpdate_Text ||
                            kind == CProgressUpdateEvent::kProgressUpdate_ButtonText ||
                            (kind == CProgressUpdateEvent::kProgressUpdate_Active && !inEvent.GetFlag());
        if (!passes)
            return;
    }

    switch (kind) {
    case CProgressUpdateEvent::kProgressUpdate_Title:
        setWindowTitle(text);
        break;
    case CProgressUpdateEvent::kProgressUpdate_Text:
        mLabel->setText(text);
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
        mErrorOut = false;
        mAbortRequested = false;
        mCanBeAborted = true;
        break;
    case CProgressUpdateEvent::kProgressUpdate_CanBeAborted:
        mCanBeAborted = inEvent.GetFlag();
        mCancelButton->setEnabled(inEvent.GetFlag());
        break;
    case CProgressUpdateEvent::kProgressUpdate_Active:
        setVisible(inEvent.GetFlag());
        break;
    case CProgressUpdateEvent::kProgressUpdate_ButtonText:
        mCancelButton->setText(text);
        break;
    }
    repaint();
}

void CProgressWidget::cancelPressed()
{
    if (mErrorOut.exchange(false))
        hide();
    if (!mCanBeAborted)
        return;
    const int value = BarValue();
    if (value <= kAlmostDone)
        mAbortRequested = true;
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
        if (mCanBeAborted && BarValue() >= kAlmostDone)
            hide();
        else if (mErrorOut.exchange(false))
            hide();
        break;
    default:
        QWidget::keyPressEvent(inEvent);
        break;
    }
}

void CProgressWidget::closeEvent(QCloseEvent* inEvent)
{
    if (mFirmwareMode) {
        inEvent->ignore();
        return;
    }
    // As the cancel button, except that the window goes in every case.
    cancelPressed();
    inEvent->accept();
}
