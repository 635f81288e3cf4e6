#pragma once

// Delete, rename and restore against a simulated console with a card: the
// host side of the link, recorders in place of the application object and
// the main window, prompts that answer as told, and what the progress
// windows were asked to show.

#include "ConsoleSimulatorHost.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "PortingTime.h"
#include "ProgressUpdateEvent.h"
#include "ProgressWidget.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <functional>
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

    size_t Count(int inKind, int inValue) const
    {
        return static_cast<size_t>(std::count_if(mEvents.begin(), mEvents.end(), [&](const stSeenEvent& e) {
            return e.mKind == inKind && e.mValue == inValue;
        }));
    }

protected:
    void customEvent(QEvent* inEvent) override
    {
        if (const CProjectEvent* event = dynamic_cast<const CProjectEvent*>(inEvent))
            mEvents.push_back({event->GetKind(), event->GetValue(), event->GetText(), event->GetToken()});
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
        QStringList mLines;
        bool mOKIsDefault = false;
    };

    bool Ask(QWidget*, const QString& inTitle, const QString& inText, const QString&) override
    {
        mShown.push_back({QStringLiteral("ask"), inTitle, inText, {}, true});
        return mAnswer;
    }
    bool AskList(QWidget*, const QString& inTitle, const QString& inText, const QStringList& inLines,
                 bool inOKIsDefault) override
    {
        mShown.push_back({QStringLiteral("list"), inTitle, inText, inLines, inOKIsDefault});
        if (mWhileAsking)
            mWhileAsking();
        return mAnswer;
    }
    void Inform(QWidget*, const QString& inTitle, const QString& inText) override
    {
        mShown.push_back({QStringLiteral("inform"), inTitle, inText, {}, false});
    }
    void Critical(QWidget*, const QString& inTitle, const QString& inText) override
    {
        mShown.push_back({QStringLiteral("critical"), inTitle, inText, {}, false});
    }

    QStringList Informed() const
    {
        QStringList texts;
        for (const stPrompt& prompt : mShown) {
            if (prompt.mKind == QStringLiteral("inform"))
                texts << prompt.mText;
        }
        return texts;
    }

    bool mAnswer = true;
    // Runs while the list question is open, as the user reads it.
    std::function<void()> mWhileAsking;
    std::vector<stPrompt> mShown;
};

// What a progress window was asked to show, in order: texts and percents.
class CProgressRecorder : public QObject
{
public:
    struct stStep {
        bool mPercent;
        float mValue;
        std::string mText;
    };

    bool eventFilter(QObject*, QEvent* inEvent) override
    {
        if (const auto* update = dynamic_cast<const CProgressUpdateEvent*>(inEvent)) {
            if (update->GetKind() == CProgressUpdateEvent::kProgressUpdate_Percent)
                mSteps.push_back({true, update->GetPercent(), std::string()});
            else if (update->GetKind() == CProgressUpdateEvent::kProgressUpdate_Text)
                mSteps.push_back({false, 0.0f, update->GetText()});
        }
        return false;
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const stStep& step : mSteps) {
            if (!step.mPercent && (texts.empty() || texts.back() != step.mText))
                texts.push_back(step.mText);
        }
        return texts;
    }
    std::vector<float> Percents() const
    {
        std::vector<float> percents;
        for (const stStep& step : mSteps) {
            if (step.mPercent && (percents.empty() || percents.back() != step.mValue))
                percents.push_back(step.mValue);
        }
        return percents;
    }
    std::string LastText() const
    {
        const std::vector<std::string> texts = Texts();
        return texts.empty() ? std::string() : texts.back();
    }
    void Watch(CProgressWidget* inWidget)
    {
        if (inWidget != nullptr && inWidget != mWatched) {
            inWidget->installEventFilter(this);
            mWatched = inWidget;
        }
    }

    std::vector<stStep> mSteps;
    CProgressWidget* mWatched = nullptr;
};

class CCardOpsFixture : public ::testing::Test
{
protected:
    void Start(const CSimulatedCardModel& inCard, const stConsoleConfig& inConfig = stConsoleConfig())
    {
        mConsole = &mHost.AddConsole(inConfig);
        mCard = &mConsole->AddService<CSimulatedCard>(inCard);
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        mToken = mHost.Connections().GetMixerTokens().at(0);
        Manager().SetEventReceivers(&mApplication, &mMainWindow);
        mPrompts = new CScriptedPrompts();
        CProjectPrompts::Install(std::unique_ptr<CProjectPrompts>(mPrompts));
        ASSERT_TRUE(Scan());
        // Deadlines pass only when a test says so (PassDeadline): a loaded
        // machine must not make a slow reply a missed one.
        mHost.GetQueue().EnablePolling(0);
        mCard->ClearLog();
    }

    void TearDown() override
    {
        mHost.Stop();
        CProjectManager::Destroy();
        CProjectPrompts::Install(nullptr);
    }

    static CProjectManager& Manager() { return CProjectManager::Instance(); }

    size_t ScanEnds() const
    {
        return static_cast<size_t>(
            std::count_if(mApplication.mEvents.begin(), mApplication.mEvents.end(),
                          [&](const stSeenEvent& e) { return e.mKind == CProjectEvent::kProjectEvent_GotAllCFInfo; }));
    }

    // A scan from the start, as the application asks for it.
    bool Scan()
    {
        const size_t before = ScanEnds();
        if (!Manager().RequestCFInfo(mToken, 0))
            return false;
        return WaitUntil([&] { return ScanEnds() > before; }, 20000) && mHost.Settle();
    }

    // Waits until the manager is idle with the card read again after
    // inScansBefore, and everything is said.
    bool WaitIdleAfterScan(size_t inScansBefore, int inTimeoutMs = 30000)
    {
        return WaitUntil(
                   [&] {
                       return ScanEnds() > inScansBefore && Manager().GetStatus(mToken) == kProjMgrStatus_Idle &&
                              Manager().HasValidCF(mToken);
                   },
                   inTimeoutMs) &&
               mHost.Settle() && (QCoreApplication::sendPostedEvents(), true);
    }

    std::vector<stCardRequest> Requests(uint8_t inCommand) const
    {
        std::vector<stCardRequest> found;
        for (const stCardRequest& request : mCard->GetLog()) {
            if (request.mCommand == inCommand)
                found.push_back(request);
        }
        return found;
    }

    std::vector<std::string> CardNames() const
    {
        std::vector<std::string> names;
        for (const stCardProject& project : mCard->GetModel().mProjects)
            names.push_back(project.mName);
        return names;
    }

    QStringList ListedNames() { return Manager().GetProjectEntryList(mToken); }

    // Posts a queue tick an hour ahead: every deadline armed passes.
    bool PassDeadline()
    {
        const uint64_t later = CPortingTime::MonotonicMicroseconds() + 3600ull * 1000000ull;
        CEventManager::Instance().PostEvent(
            CEventFactory::MakeEvent(kEventTick, 0, CEventData(kEventFieldTickTime, sizeof(later), &later)));
        return mHost.DrainQueue();
    }

    CConsoleSimulatorHost mHost;
    CSimulatedConsole* mConsole = nullptr;
    CSimulatedCard* mCard = nullptr;
    tToken mToken = kNoToken;
    CEventRecorder mApplication;
    CEventRecorder mMainWindow;
    CScriptedPrompts* mPrompts = nullptr;
    CProgressRecorder mProgress;
};

} // namespace NKDATest
