/*
 * Draws a CMTCTimeUnit's time as centred text, either white on a fixed-size background picture or,
 * in big mode, red on black in a font scaled to fill the widget. A left click toggles the mode.
 * While the widget is shown, a timer polls the unit every kPollMs and repaints only when the
 * hours, minutes, seconds or frames differ from mLastShown, which paintEvent records from the same
 * snapshot it draws. Timer repaints run with mWholeRepaint false, so in big mode only the text's
 * box is cleared.
 */
#include "TimecodeDisplay.h"

#include "KvTransportResources.h"
#include "MTCTimeUnit.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace NKorvid {

namespace {

// The same value as Qt's QWIDGETSIZE_MAX; used to lift the maximum size in big mode.
constexpr int kMaxWidgetSize = 16777215;

} // namespace

CTimecodeDisplay::CTimecodeDisplay(QWidget* inParent, CMTCTimeUnit* inUnit, const char* inName, Qt::WindowFlags inFlags)
    : CWidget(inParent, inFlags)
    , mUnit(inUnit)
    , mBigDisplay(false)
    , mWholeRepaint(true)
    , mTimerID(0)
{
    NKvWidgets::InitTransportResources();
    mBackground = QPixmap(QString::fromLatin1(NKvWidgets::ImagePath) + QStringLiteral("timecode.png"));
    if (inName != nullptr)
        setObjectName(QString::fromLatin1(inName));
    setMinimumSize(mBackground.size());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont font(QStringLiteral("Monaco"));
    // If the named font is absent, the hint asks for a monospace one so digits keep an equal
    // width.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(18);
    setFont(font);
    // Every pixel is painted here.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetBigDisplay(false);
}

CTimecodeDisplay::~CTimecodeDisplay() = default;

QSize CTimecodeDisplay::sizeHint() const
{
    return QSize(186, 36);
}

void CTimecodeDisplay::SetBigDisplay(bool inBig)
{
    mBigDisplay = inBig;
    if (inBig) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Back in normal mode the widget is exactly the background picture's size.
        setFixedSize(mBackground.size());
    }
    update();
}

void CTimecodeDisplay::mousePressEvent(QMouseEvent* inEvent)
{
    if (inEvent->button() != Qt::LeftButton)
        return;
    SetBigDisplay(!mBigDisplay);
    emit DisplayModeChanged(mBigDisplay);
}

void CTimecodeDisplay::showEvent(QShowEvent*)
{
    // The check keeps a second show event from starting a second timer.
    if (mTimerID == 0)
        mTimerID = startTimer(kPollMs);
}

void CTimecodeDisplay::hideEvent(QHideEvent*)
{
    if (mTimerID != 0)
        killTimer(mTimerID);
    mTimerID = 0;
}

void CTimecodeDisplay::timerEvent(QTimerEvent* inEvent)
{
    // Events from other timers are ignored, as is everything when there is no unit.
    if (inEvent->timerId() != mTimerID || mUnit == nullptr)
        return;
    if (mUnit->SameHrsMinSecFrm(mLastShown))
        return;
    // repaint paints at once, so the flag is false only for this paint; any other paint clears the
    // whole widget.
    mWholeRepaint = false;
    repaint();
    mWholeRepaint = true;
}

QString CTimecodeDisplay::Format(const CTimeCodeTimeUnit& inValue)
{
    return QString::fromStdWString(inValue.ToString(false));
}

QString CTimecodeDisplay::CurrentText() const
{
    CTimeCodeTimeUnit snapshot;
    if (mUnit != nullptr)
        mUnit->Get(snapshot);
    return Format(snapshot);
}

QFont CTimecodeDisplay::FittedFont(const QString& inText) const
{
    QFont fitted = font();
    // One extra '0' leaves a digit's width of margin around the text.
    const QRect bounds = QFontMetrics(fitted).boundingRect(inText + QLatin1Char('0'));
    if (bounds.width() <= 0 || bounds.height() <= 0 || width() <= 0 || height() <= 0)
        return fitted;
    // Without a pixel size (a font set in points), the metrics height stands in for the current
    // size.
    const double current = fitted.pixelSize() > 0 ? fitted.pixelSize() : QFontMetrics(fitted).height();
    const double textAspect = static_cast<double>(bounds.height()) / bounds.width();
    const double widgetAspect = static_cast<double>(height()) / width();
    // The tighter side sets the scale: text bounds 100x20 (aspect 0.2) in a 300x100 widget (aspect
    // 0.33) is width-bound, giving 300 / 100 * 18 = 54 before kWidthFix is applied.
    const double scaled = textAspect > widgetAspect ? static_cast<double>(height()) / bounds.height() * current
                                                    : static_cast<double>(width()) / bounds.width() * current;
    const int size = static_cast<int>(static_cast<int>(scaled) * kWidthFix);
    // A non-positive result keeps the font unchanged.
    if (size > 0)
        fitted.setPixelSize(size);
    return fitted;
}

void CTimecodeDisplay::paintEvent(QPaintEvent*)
{
    // One snapshot under one lock: the text and the value it is compared
    // with next are the same time.
    CTimeCodeTimeUnit snapshot;
    if (mUnit != nullptr)
        mUnit->Get(snapshot);
    // Recorded before drawing, so the next timer poll compares against exactly what is shown.
    mLastShown = snapshot;
    const QString text = Format(snapshot);

    const QFont font = mBigDisplay ? FittedFont(text) : this->font();
    QPainter painter(this);
    painter.setFont(font);
    if (mBigDisplay) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        QRect area = rect();
        if (!mWholeRepaint) {
            // Only the text's box, one pixel taller and centred like the text, is cleared.
            area = QFontMetrics(font).boundingRect(text + QLatin1Char('0'));
            area.setBottom(area.bottom() + 1);
            area.moveCenter(rect().center());
        }
        painter.drawRect(area);
        painter.setPen(Qt::red);
    } else {
        // With WA_OpaquePaintEvent set nothing is cleared beforehand, so the window colour is
        // filled under the picture.
        painter.fillRect(rect(), palette().window());
        painter.drawPixmap(0, 0, mBackground);
        painter.setPen(Qt::white);
    }
    painter.drawText(rect(), Qt::AlignCenter, text);
}

} // namespace NKorvid
