#pragma once

#include <QRect>

// Small screen helpers for the windows.
class CIoBasicHelper
{
public:
    // The usable area of the default screen: without panels and docks.
    static QRect GetAvailableDesktopRect();
};
