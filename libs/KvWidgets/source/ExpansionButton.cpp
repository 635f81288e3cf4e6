/*
 * A checkbox drawn as a small triangle picture followed by its text in small bold dark grey: the
 * open triangle while checked, the closed one otherwise. The pictures live in the library's
 * resources, so the constructor registers the resource tree before loading them.
 */
#include "ExpansionButton.h"

#include "KvMeterUtils.h"

#include <QFontMetrics>
#include <QPainter>

namespace NKorvid {

CExpansionButton::CExpansionButton(const QString& inText, QWidget* inParent, const char* inName)
    : QCheckBox(inText, inParent)
{
    InitResources();
    if (inName != nullptr)
        setObjectName(QString::fromLatin1(inName));
    mClosed = QPixmap(QStringLiteral(":/KvWidgets/images/expansion_triangle_closed.png"));
    mOpen = QPixmap(QStringLiteral(":/KvWidgets/images/expansion_triangle_open.png"));
    QFont smallBold = font();
    smallBold.setPixelSize(10);
    smallBold.setWeight(QFont::Bold);
    setFont(smallBold);
    QPalette colours = palette();
    // Every colour group gets the same text colour, so the label keeps its look when the window is
    // inactive or the button is disabled.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        colours.setColor(static_cast<QPalette::ColorGroup>(group), QPalette::Text, QColor(50, 50, 50));
        colours.setColor(static_cast<QPalette::ColorGroup>(group), QPalette::WindowText, QColor(50, 50, 50));
    }
    setPalette(colours);
    setFocusPolicy(Qt::NoFocus);
}

QSize CExpansionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The triangle's width less one, the text's advance and two spare pixels; the height covers
    // the picture or the text plus one extra descent, whichever is taller.
    return QSize(mClosed.width() - 1 + metrics.horizontalAdvance(text()) + 2,
                 std::max(mClosed.height(), metrics.height() + metrics.descent()));
}

bool CExpansionButton::hitButton(const QPoint& inPos) const
{
    // The whole widget, text included, toggles the button.
    return rect().contains(inPos);
}

void CExpansionButton::paintEvent(QPaintEvent* inEvent)
{
    (void)inEvent;
    QPainter painter(this);
    painter.drawPixmap(0, 0, isChecked() ? mOpen : mClosed);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // The baseline at the font's height.
    painter.drawText(mClosed.width() - 1, QFontMetrics(font()).height(), text());
}

} // namespace NKorvid
