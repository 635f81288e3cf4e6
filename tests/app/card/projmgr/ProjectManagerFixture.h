#pragma once

// The project manager against simulated consoles with cards: the host side
// of the link, recorders in place of the application object and the main
// window, and prompts that answer as told.

#include "ConsoleSimulatorHost.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>

#include <algorithm>
#include <string>
#include <vector>

namespace NKDATest {

struct stSeenEvent {
    int mKind;
    int mValue;
    QString mText;
    tToken mToken;
};

// Keeps the project events posted to it (GUI thread).
class CEventRecorder : public QObject
{
public:
    std::vector<stSeenEvent> mEvents;

    size_t Count(int inKind, const QString& inText = QString()) const
    {
        return static_cast<size_t>(std::count_if(mEvents.begin(), mEvents.end(), [&](const stSeenEvent& e) {
            return e.mKind == inKind && (inText.isNull() || e.mText == inText);
        }));
    }

protected:
    void customEvent(QEvent* inEvent) override
    {
        if (const CProjectEvent* event = dynamic_cast<const CProjectEvent*>(inEvent))
            mEvents.push_back({event->GetKind(), event->GetValue(), event->GetText(), event->GetToken()});
    }
};

// Keeps the poll-interval events the manager posts to itself.
class CPollingSpy : public QObject
{
public:
    std::vector<stSeenEvent> mEvents;

    bool eventFilter(QObject*, QEvent* inEvent) override
    {
        if (const CProjectEvent* event = dynamic_cast<const CProjectEvent*>(inEvent))
            mEvents.push_back({event->GetKind(), event->GetValue(), event->GetText(), event->GetToken()});
        return false;
    }
};

// Answers every question with mAnswer and keeps what was shown.
class CScriptedPrompts : public CProjectPrompts
{
public:
    struct stPrompt {
        QString mKind; // "ask", "list", "inform", "critical"
        QString mTitle;
        QString mText;
        QString mAccept;
        QStringList mLines;
        bool mOKIsDefault = false;
    };

    bool Ask(QWidget*, const QString& inTitle, const QString& inText, const QString& inAccept) override
    {
        mShown.push_back({QStringLiteral("ask"), inTitle, inText, inAccept, {}, true});
        return mAnswer;
    }
    bool AskList(QWidget*, const QString& inTitle, const QString& inText, const QStringList& inLines,
                 bool inOKIsDefault) override
    {
        mShown.push_back({QStringLiteral("list"), inTitle, inText, QString(), inLines, inOKIsDefault});
        return mAnswer;
    }
    void Inform(QWidget*, const QString& inTitle, const QString& inText) override
    {
        mShown.push_back({QStringLiteral("inform"), inTitle, inText, QString(), {}, false});
    }
    void Critical(QWidget*, const QString& inTitle, const QString& inText) override
    {
        mShown.push_back({QStringLiteral("critical"), inTitle, inText, QString(), {}, false});
    }

    bool mAnswer = false;
    std::vector<stPrompt> mShown;
};

class CProjectManagerFixture : public ::testing::Test
{
protected:
    // Consoles with their cards, found by a search: tokens 55, 58, ...
    void Start(const std::vector<CSimulatedCardModel>& inCards, const std::vector<stConsoleConfig>& inConfigs = {})
    {
        for (size_t i = 0; i < inCards.size(); ++i) {
            CSimulatedConsole& console = mHost.AddConsole(i < inConfigs.size() ? inConfigs[i] : stConsoleConfig());
            mConsoles.push_back(&console);
            mCards.push_back(&console.AddService<CSimulatedCard>(inCards[i]));
        }
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        Manager().SetEventReceivers(&mApplication, &mMainWindow);
        mPrompts = new CScriptedPrompts();
        CProjectPrompts::Install(std::unique_ptr<CProjectPrompts>(mPrompts));
        for (CSimulatedCard* card : mCards)
            card->ClearLog();
    }

    void TearDown() override
    {
        mHost.Stop();
        CProjectManager::Destroy();
        CProjectPrompts::Install(nullptr);
    }

    static CProjectManager& Manager() { return CProjectManager::Instance(); }
    static tToken TokenOf(size_t inConsole) { return static_cast<tToken>(55 + 3 * inConsole); }

    // From now on the test passes the host's deadlines itself (see
    // CConsoleSimulatorHost): a wait for a scan's end passes every deadline
    // each time the link has settled.
    void DriveTime()
    {
        mHost.StopTicks();
        mDrivenTime = true;
    }

    // Waits for the inNth kind-11 event of the console; its text, or
    // "<none>".
    QString WaitForScanEnd(tToken inToken, size_t inNth = 1, int inTimeoutMs = 10000)
    {
        QString text = QStringLiteral("<none>");
        const auto ended = [&] {
            size_t seen = 0;
            for (const stSeenEvent& e : mApplication.mEvents) {
                if (e.mKind == CProjectEvent::kProjectEvent_GotAllCFInfo && e.mToken == inToken && ++seen == inNth) {
                    text = e.mText;
                    return true;
                }
            }
            return false;
        };
        if (mDrivenTime)
            mHost.RunUntil(ended);
        else
            WaitUntil(ended, inTimeoutMs);
        return text;
    }

    // A scan from the start, as the application asks for it.
    QString Scan(size_t inConsole = 0)
    {
        const tToken token = TokenOf(inConsole);
        const size_t before = CountScanEnds(token);
        EXPECT_TRUE(Manager().RequestCFInfo(token, 0));
        const QString text = WaitForScanEnd(token, before + 1);
        EXPECT_TRUE(mHost.Settle());
        return text;
    }

    size_t CountScanEnds(tToken inToken) const
    {
        return static_cast<size_t>(
            std::count_if(mApplication.mEvents.begin(), mApplication.mEvents.end(), [&](const stSeenEvent& e) {
                return e.mKind == CProjectEvent::kProjectEvent_GotAllCFInfo && e.mToken == inToken;
            }));
    }

    // The commands the card received, and the values of those with one.
    std::vector<int> Commands(size_t inConsole = 0) const
    {
        std::vector<int> commands;
        for (const stCardRequest& request : mCards[inConsole]->GetLog())
            commands.push_back(request.mCommand);
        return commands;
    }
    std::vector<stCardRequest> Requests(size_t inConsole, uint8_t inCommand) const
    {
        std::vector<stCardRequest> found;
        for (const stCardRequest& request : mCards[inConsole]->GetLog()) {
            if (request.mCommand == inCommand)
                found.push_back(request);
        }
        return found;
    }

    // A storage reply as a console sends it, its checksum set.
    static tBytes Reply(uint8_t inLetter, const tBytes& inBody) { return StorageFrame(inLetter, inBody); }

    CConsoleSimulatorHost mHost;
    std::vector<CSimulatedConsole*> mConsoles;
    std::vector<CSimulatedCard*> mCards;
    CEventRecorder mApplication;
    CEventRecorder mMainWindow;
    CScriptedPrompts* mPrompts = nullptr;
    bool mDrivenTime = false;
};

} // namespace NKDATest
