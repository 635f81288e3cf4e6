#pragma once

// A main window on the virtual MIDI service, with prompts that answer as
// told and keep what they were asked.

#include "ConnectionManager.h"
#include "ConsoleSimulator.h"
#include "KDAPrompts.h"
#include "KDASettings.h"
#include "MIDIEventConsumer.h"
#include "MainWindow.h"
#include "MidiManager.h"
#include "ProjectManager.h"
#include "QTUtils.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
        DeleteConsumer();
        CProjectManager::Destroy();
        CConnectionManager::Destroy();
        CMidiManager::Destroy();
        if (mInstalled)
            mSim.Uninstall();
        CKDAPrompts::Install(nullptr);
        ProgramSettings()->clear();
        // An accepted close of the main window asks the application to quit;
        // with no loop running, that request would end the next test's dialog
        // loops at once. One run of the application's loop takes it.
        QTimer::singleShot(0, QCoreApplication::instance(), []() { QCoreApplication::exit(0); });
        QCoreApplication::exec();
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

    void DeleteConsumer()
    {
        // A consumer that never got an input has no entry in the manager.
        if (mConsumer != nullptr && CMidiManager::Instance()->DeleteConsumer(mConsumer) != 0)
            delete mConsumer;
        mConsumer = nullptr;
    }

    // Searches as the application does: every port open for the search,
    // then only the consoles' control inputs stay open. The consoles'
    // tokens, in order.
    std::vector<tToken> FindConsoles(size_t inCount)
    {
        if (!mWindow)
            MakeWindow();
        CMidiManager* midi = CMidiManager::Instance();
        midi->OpenAllInOutPort();
        mConsumer = new CMIDIEventConsumer();
        for (uint32_t i = 0; i < midi->GetInputDeviceNum(); ++i)
            midi->ConnectConsumer(i, mConsumer);
        CConnectionManager& connections = CConnectionManager::Instance();
        connections.SearchKX1600();
        const bool found = WaitUntil([&]() {
            connections.UpdateStatus();
            return connections.NumOfKX1600() == static_cast<int>(inCount);
        });
        EXPECT_TRUE(found) << connections.NumOfKX1600() << " consoles";
        const std::vector<tToken> tokens = connections.GetMixerTokens();
        for (uint32_t i = 0; i < midi->GetInputDeviceNum(); ++i) {
            if (connections.GetTokenFromInputDevId(i) == kNoToken)
                midi->CloseInputDevice(i);
        }
        return tokens;
    }

    CConsoleSimulator mSim;
    CMIDIEventConsumer* mConsumer = nullptr;
    bool mInstalled = false;
    std::unique_ptr<CMainWindow> mWindow;
    CRecordingPrompts* mPrompts = nullptr;
};

} // namespace NKDATest
