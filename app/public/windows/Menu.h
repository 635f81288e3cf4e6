#pragma once

#include <QMenuBar>

class CMainWindow;
class QAction;
class QMenu;

// The menu bar, "&File" and "&Window". Every command calls a slot of the
// main window; the menu bar decides nothing. Built once, when the search has
// found consoles.
class CMenu : public QMenuBar
{
    Q_OBJECT
public:
    static const QString kMenuTrailingDots;
    static const char* const kMenuFile;
    static const char* const kMenuRename;
    static const char* const kMenuDelete;
    static const char* const kMenuCloseWindow;
    static const char* const kMenuHelpAbout;
    static const char* const kMenuFileQuit;
    static const char* const kMenuWindows;
    static const char* const kMenuWindowsMain;
    static const char* const kMenuWindowsTimecode;
    static const char* const kMenuWindowsMeterBridge;
    static const char* const kMenuWindowsFirmware;
    static const char* const kMenuWindowsScreenShot;
    static const char* const kMenuWindowsPreference;

    // The commands go to inReceiver's slots. The three menus are children of
    // the receiver; the bar itself has no parent until it is installed.
    explicit CMenu(CMainWindow* inReceiver);

    QMenu* GetFileMenu() const { return mFileMenu; }
    QMenu* GetWindowMenu() const { return mWindowMenu; }
    QMenu* GetMeterBridgeMenu() const { return mMeterBridgeMenu; }

private:
    QMenu* mFileMenu;
    QMenu* mWindowMenu;
    QMenu* mMeterBridgeMenu;
};
