#pragma once

// A main window on the virtual MIDI service, with prompts that answer as
// told and keep what they were asked.

#include "ConnectionManager.h"
#include "ConsoleSimulator.h"
#include "KDAPrompts.h"
#include "KDASettings.h"
#include "MainWindow.h"
#include "MIDIEventConsumer.h"
#include "MidiManager.h"
#include "QTUtils.h"
#include "ProjectManager.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace NKDATest {

class CRecordingPrompts : public CKDAPrompts
{
public:
    void Inform(QWidget*, const QString& inTitle, const QString& inText, bool) override
    {
        mShown << inTitle + QStringLiteral(": ") + inText;
    }
    int CriticalQuit(QWidget*, const QString& inTitle, const QString& inText) override
    {
        mShown << inTitle + QStringLiteral(": ") + inText;
        return 0;
    }
    bool AskYesNo(QWidget*, const QString& inTitle, const QString& inText) override
    {
        mShown << inTitle + QStringLiteral(": ") + inText;
        return mAnswer;
    }

    bool mAnswer = false;
    QStringList mShown;
};

// The program's own settings store.
inline std::unique_ptr<QSettings> ProgramSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(CKDASettings::kCompanyNameWithCom),
                                       QString::fromLatin1(CKDASettings::kAppName));
}

class CMainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProgramSettings()->clear();
        mPrompts = new CRecordingPrompts();
        CKDAPrompts::Install(std::unique_ptr<CKDAPrompts>(mPrompts));
    }

    void TearDown() override
    {
        if (mWindow) {
            mWindow->StopEventQueue();
            mWindow.reset();
        }
        CProjectManager::Destroy();
        CConnectionManager::Destroy();
        CMidiManager::Destroy();
        if (mInstalled)
            mSim.Uninstall();
        CKDAPrompts::Install(nullptr);
        ProgramSettings()->clear();
    }

    // The simulator's platform in place of the host's MIDI service; consoles
    // started before this are found by Search.
    CMainWindow& MakeWindow()
    {
        if (!mInstalled) {
            mSim.Install();
            mInstalled = true;
        }
        mWindow = std::make_unique<CMainWindow>();
        return *mWindow;
    }

    CConsoleSimulator mSim;
    bool mInstalled = false;
    std::unique_ptr<CMainWindow> mWindow;
    CRecordingPrompts* mPrompts = nullptr;
};

} // namespace NKDATest
