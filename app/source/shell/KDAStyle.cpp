#include "KDAStyle.h"

#include <QStyleFactory>

CKDAStyle::CKDAStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int CKDAStyle::pixelMetric(PixelMetric inMetric, const QStyleOption* inOption, const QWidget* inWidget) const
{
    switch (inMetric) {
    case PM_LayoutLeftMargin:
    case PM_LayoutTopMargin:
    case PM_LayoutRightMargin:
    case PM_LayoutBottomMargin:
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing:
        return 0;
    default:
        return QProxyStyle::pixelMetric(inMetric, inOption, inWidget);
    }
}
