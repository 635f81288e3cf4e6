#include "KDAStyle.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QStyleFactory>

#include <algorithm>

namespace {

// What a window manager's title bar takes beside the title's text: the
// window's icon, its buttons and their padding.
const int kTitleBarAllowance = 120;

// The toolkit's own dialogs lay themselves out for the platform's margins
// and spacing; only the program's layouts go without.
bool InStandardDialog(const QWidget* inWidget)
{
    if (inWidget == nullptr)
        return false;
    const QWidget* window = inWidget->window();
    return qobject_cast<const QMessageBox*>(window) != nullptr || qobject_cast<const QFileDialog*>(window) != nullptr;
}

} // namespace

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
        if (InStandardDialog(inWidget))
            return QProxyStyle::pixelMetric(inMetric, inOption, inWidget);
        return 0;
    default:
        return QProxyStyle::pixelMetric(inMetric, inOption, inWidget);
    }
}

void CKDAStyle::polish(QWidget* ioWidget)
{
    QProxyStyle::polish(ioWidget);
    // A box's title may be set after it is polished: it is measured when
    // the box is about to size itself for showing.
    if (qobject_cast<QMessageBox*>(ioWidget) != nullptr)
        ioWidget->installEventFilter(this);
}

void CKDAStyle::unpolish(QWidget* ioWidget)
{
    if (qobject_cast<QMessageBox*>(ioWidget) != nullptr)
        ioWidget->removeEventFilter(this);
    QProxyStyle::unpolish(ioWidget);
}

bool CKDAStyle::eventFilter(QObject* inWatched, QEvent* inEvent)
{
    if (inEvent->type() == QEvent::Show) {
        if (QMessageBox* box = qobject_cast<QMessageBox*>(inWatched))
            KeepTitleVisible(*box);
    }
    return QProxyStyle::eventFilter(inWatched, inEvent);
}

int CKDAStyle::TitleBarWidth(const QString& inTitle)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(inTitle) + kTitleBarAllowance;
}

void CKDAStyle::KeepTitleVisible(QMessageBox& ioBox)
{
    // The box sizes itself to its layout: a button row as wide as the
    // title bar needs widens the box with it.
    QDialogButtonBox* buttons = ioBox.findChild<QDialogButtonBox*>();
    if (buttons == nullptr)
        return;
    const QMargins margins = ioBox.layout() != nullptr ? ioBox.layout()->contentsMargins() : QMargins();
    const int needed = TitleBarWidth(ioBox.windowTitle()) - margins.left() - margins.right();
    buttons->setMinimumWidth(std::max(buttons->minimumWidth(), needed));
}
