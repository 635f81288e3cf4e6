/*
 * Builds the main window's menu bar: a File menu and a Window menu whose actions call slots on the
 * given CMainWindow, plus a Meter Bridge submenu. AddCommand creates each action, gives it an
 * optional shortcut that works application-wide, and connects its triggered signal to the slot.
 * The Meter Bridge submenu gets one entry for each console token the connection manager lists,
 * except consoles of undefined model. It is filled once, in the constructor, so later changes to
 * that list do not reach the menu.
 */
#include "Menu.h"

#include "ConnectionManager.h"
#include "KDADefs.h"
#include "MainWindow.h"
#include "QTUtils.h"

#include <QAction>
#include <QMenu>

// A single ellipsis character, added after the translated text of the Firmware, Screen shot and
// Preferences items so it stays out of the translated strings.
const QString CMenu::kMenuTrailingDots = QString(QChar(0x2026));
const char* const CMenu::kMenuFile = "&File";
const char* const CMenu::kMenuRename = "&Rename";
const char* const CMenu::kMenuDelete = "&Delete";
const char* const CMenu::kMenuCloseWindow = "Close";
const char* const CMenu::kMenuHelpAbout = "&About";
const char* const CMenu::kMenuFileQuit = "&Quit";
const char* const CMenu::kMenuWindows = "&Window";
const char* const CMenu::kMenuWindowsMain = "&Main Window";
const char* const CMenu::kMenuWindowsTimecode = "&Timecode/Transport";
const char* const CMenu::kMenuWindowsMeterBridge = "Meter &Bridge";
const char* const CMenu::kMenuWindowsFirmware = "&Firmware Update";
const char* const CMenu::kMenuWindowsScreenShot = "&Screen shot";
const char* const CMenu::kMenuWindowsPreference = "&Preferences";

namespace {

// A null inShortcut leaves the action with no key binding and its default shortcut context.
// Otherwise the text is parsed as a key sequence, for example "Ctrl+E".
template <typename Slot>
QAction* AddCommand(QMenu* inMenu, const QString& inText, const char* inShortcut, CMainWindow* inReceiver, Slot inSlot)
{
    QAction* action = inMenu->addAction(inText);
    if (inShortcut != nullptr) {
        action->setShortcut(QKeySequence(QString::fromLatin1(inShortcut)));
        // The menu bar lives in the main window; its shortcuts must also
        // reach the timecode and meter-bridge windows.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(action, &QAction::triggered, inReceiver, inSlot);
    return action;
}

} // namespace

// Both submenus are parented to inReceiver, so the main window owns them.
CMenu::CMenu(CMainWindow* inReceiver) : QMenuBar(nullptr)
{
    mFileMenu = new QMenu(tr(kMenuFile), inReceiver);
    AddCommand(mFileMenu, tr(kMenuRename), nullptr, inReceiver, &CMainWindow::renameRequested);
    AddCommand(mFileMenu, tr(kMenuDelete), nullptr, inReceiver, &CMainWindow::deleteRequested);
    AddCommand(mFileMenu, tr(NKDADefs::kGuiStr_EditProjectMemo), "Ctrl+E", inReceiver,
               &CMainWindow::EditSelectedProjectMemo);
    mFileMenu->addSeparator();
    AddCommand(mFileMenu, tr(kMenuCloseWindow), "Ctrl+W", inReceiver, &CMainWindow::closeWindow);
    AddCommand(mFileMenu, tr(kMenuHelpAbout), nullptr, inReceiver, &CMainWindow::displayAboutBox);
    AddCommand(mFileMenu, tr(kMenuFileQuit), nullptr, inReceiver, &CMainWindow::quitRequested);

    mWindowMenu = new QMenu(tr(kMenuWindows), inReceiver);
    AddCommand(mWindowMenu, tr(kMenuWindowsMain), "Ctrl+M", inReceiver, &CMainWindow::displayMainWindow);
    AddCommand(mWindowMenu, tr(kMenuWindowsTimecode), "Ctrl+T", inReceiver, &CMainWindow::displayTimecodePanel);

    mMeterBridgeMenu = new QMenu(tr(kMenuWindowsMeterBridge), inReceiver);
    CConnectionManager& connections = CConnectionManager::Instance();
    for (tToken token : connections.GetMixerTokens()) {
        // A console of unknown model has no meter bridge.
        if (connections.GetMixerModel(token) == kMixerModel_Undefined)
            continue;
        QAction* item = mMeterBridgeMenu->addAction(CQTUtils::WToQ(connections.GetFullName(token)));
        // The token is stored in the action's data so that one handler on the whole submenu can
        // tell the entries apart.
        item->setData(static_cast<qulonglong>(token));
    }
    // QMenu::triggered fires for any action in the submenu. The lambda reads the token back from
    // that action and passes it to displayMeterBridge.
    connect(mMeterBridgeMenu, &QMenu::triggered, inReceiver, [inReceiver](QAction* inItem) {
        inReceiver->displayMeterBridge(static_cast<int>(inItem->data().toULongLong()));
    });
    mWindowMenu->addMenu(mMeterBridgeMenu);

    AddCommand(mWindowMenu, tr(kMenuWindowsFirmware) + kMenuTrailingDots, "Ctrl+F", inReceiver,
               &CMainWindow::displayFirmwarePanel);
    AddCommand(mWindowMenu, tr(kMenuWindowsScreenShot) + kMenuTrailingDots, "Ctrl+S", inReceiver,
               &CMainWindow::takeScreenShot);
    AddCommand(mWindowMenu, tr(kMenuWindowsPreference) + kMenuTrailingDots, nullptr, inReceiver,
               &CMainWindow::displayPreferencePanel);

    addMenu(mFileMenu);
    addMenu(mWindowMenu);
}
