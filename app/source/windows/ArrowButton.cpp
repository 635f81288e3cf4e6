#include "ArrowButton.h"

#include "KDADefs.h"
#include "KDAResources.h"

#include <QLabel>
#include <QPainter>

const char* const CArrowButton::kOpenedArrowImage = "OpenedArrow.png";
const char* const CArrowButton::kClosedArrowImage = "ClosedArrow.png";

namespace {

const int kCaptionWidth = 80;

QPixmap Picture(const char* inName)
{
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

} // namespace

CArrowButton::CArrowButton(QWidget* inParent) : QAbstractButton(inParent)
{
    KDAInitResources();
    mOpenedArrow = Picture(kOpenedArrowImage);
    mClosedArrow = Picture(kClosedArrowImage);
    setGeometry(mClosedArrow.rect().adjusted(0, 0, kCaptionWidth, 0));
    setCheckable(true);
    setChecked(false);
    mCaption = new QLabel(tr("More Info"), this);
    // The caption belongs to the button: clicks on it toggle the arrow.
    mCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = mCaption->font();
    // The row is as high as the arrow picture; a pixel size keeps the text
    // inside it at any screen resolution.
    font.setPixelSize(11);
    mCaption->setFont(font);
    mCaption->setGeometry(mClosedArrow.width(), 0, kCaptionWidth, mClosedArrow.height());
}

QSize CArrowButton::sizeHint() const
{
    return QSize(mClosedArrow.width() + kCaptionWidth, mClosedArrow.height());
}

void CArrowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, isChecked() ? mOpenedArrow : mClosedArrow);
}
