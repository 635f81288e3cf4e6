#pragma once

#include <QProxyStyle>

// The program's style: Fusion with no default layout margins or spacing, so
// that a layout that sets none has none.
class CKDAStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CKDAStyle();

    int pixelMetric(PixelMetric inMetric, const QStyleOption* inOption = nullptr,
                    const QWidget* inWidget = nullptr) const override;
};
