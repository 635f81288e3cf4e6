/*
 * A fixed-size strip showing a centred label such as "1 - 8" in one colour, with side lines
 * running from near each edge to the text when HasSideLines returns true. CalcStringEnds caches
 * the text's span, and it is recomputed whenever the label changes.
 */
#include "MeterGroupLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace NKorvid {

const QColor CMeterGroupLabel::kDefaultColor(200, 200, 100, 255);

// Channels are counted from 1, so inFirst 0 and inCount 8 give "1 - 8". A width of -1 takes the
// parent's width at construction time; the height is always the font's.
CMeterGroupLabel::CMeterGroupLabel(QWidget* inParent, int inCount, int inFirst, int inWidth, const QColor& inColour)
    : QWidget(inParent)
    , mLabel(QString::number(inFirst + 1) + QStringLiteral(" - ") + QString::number(inFirst + inCount))
    , mStringWidth(0)
    , mLineY(0)
    , mStringStart(0)
    , mStringEnd(0)
    , mColour(inColour)
{
    const QFontMetrics metrics(font());
    const int width = inWidth == -1 && inParent != nullptr ? inParent->width() : inWidth;
    setFixedSize(width, metrics.height());
    mLineY = metrics.height() / 2;
    // This call comes after setFixedSize, because the text's span is centred on width().
    CalcStringEnds();
}

void CMeterGroupLabel::SetLabel(const QString& inText)
{
    mLabel = inText;
    CalcStringEnds();
    update();
}

void CMeterGroupLabel::CalcStringEnds()
{
    mStringWidth = QFontMetrics(font()).horizontalAdvance(mLabel);
    mStringStart = width() / 2 - mStringWidth / 2;
    mStringEnd = mStringWidth / 2 + width() / 2;
}

void CMeterGroupLabel::paintEvent(QPaintEvent* inEvent)
{
    (void)inEvent;
    QPainter painter(this);
    painter.setPen(mColour);
    if (HasSideLines()) {
        // Each line stops two pixels short of the text, so neither line touches it.
        painter.drawLine(5, mLineY, mStringStart - 2, mLineY);
        painter.drawLine(mStringEnd + 2, mLineY, width() - 5, mLineY);
    }
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter, mLabel);
}

} // namespace NKorvid
