/*
 * A button drawn from two PNG pictures named after its stem, the plain one and the one with
 * "Active" appended; the active picture shows while it is checked or held down. The widget takes
 * the plain picture's size. A release never turns a lit button off.
 */
#include "TransportButton.h"

#include "KvTransportResources.h"

#include <QPainter>

namespace NKorvid {

namespace {

QPixmap Picture(const QString& inName)
{
    NKvWidgets::InitTransportResources();
    return QPixmap(QString::fromLatin1(NKvWidgets::ImagePath) + inName + QStringLiteral(".png"));
}

} // namespace

CTransportButton::CTransportButton(QWidget* inParent, const QString& inStem, bool inCheckable)
    : QAbstractButton(inParent)
    , mNormal(Picture(inStem))
    , mActive(Picture(inStem + QStringLiteral("Active")))
{
    setObjectName(inStem);
    setCheckable(inCheckable);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(mNormal.size());
}

QSize CTransportButton::sizeHint() const
{
    return mNormal.size();
}

void CTransportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, isChecked() || isDown() ? mActive : mNormal);
}

void CTransportButton::mouseReleaseEvent(QMouseEvent* inEvent)
{
    const bool wasLit = isChecked();
    // The base release toggles a checkable button; re-checking afterwards keeps a lit button lit.
    QAbstractButton::mouseReleaseEvent(inEvent);
    if (wasLit)
        setChecked(true);
}

} // namespace NKorvid
