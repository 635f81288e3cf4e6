#pragma once

#include <QProxyStyle>

class QMessageBox;

// The program's style: Fusion with no default layout margins or spacing, so
// that a layout that sets none has none. The toolkit's standard dialogs
// (message boxes, file dialogs) keep the platform's margins and spacing, and
// a message box is made wide enough for its title.
class CKDAStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CKDAStyle();

    int pixelMetric(PixelMetric inMetric, const QStyleOption* inOption = nullptr,
                    const QWidget* inWidget = nullptr) const override;
    void polish(QWidget* ioWidget) override;
    void unpolish(QWidget* ioWidget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    // The width a window manager's title bar needs to show the title whole.
    static int TitleBarWidth(const QString& inTitle);
    // Widens the box, when needed, so that its title is not cut.
    static void KeepTitleVisible(QMessageBox& ioBox);

protected:
    bool eventFilter(QObject* inWatched, QEvent* inEvent) override;
};
