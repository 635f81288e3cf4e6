#include "IoBasicHelper.h"

#include <QGuiApplication>
#include <QScreen>

QRect CIoBasicHelper::GetAvailableDesktopRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}
