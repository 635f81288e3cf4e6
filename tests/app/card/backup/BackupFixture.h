/*
 * Sets up backup tests against one simulated console that carries a card. Start adds the console,
 * connects the host, installs prompts that answer yes, routes project events to a recorder, and
 * waits until the manager holds valid card info. Backup asks the manager to back up projects into
 * a temporary folder, then waits for a new "Backupdone" event. An event filter collects the
 * percentages posted to the progress widget. Static helpers read that widget's label and bar and
 * the folder's files. TearDown stops the host, destroys the manager singleton and uninstalls the
 * prompts.
 */
#pragma once

#include "ConsoleSimulatorHost.h"
#include "ProgressUpdateEvent.h"
#include "ProgressWidget.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace NKDATest {

// Project events as the main window would receive them.
class CEventRecorder : public QObject
{
public:
    struct stSeen {
        int mKind;
        int mValue;
        QString mText;
        uint32_t mToken;
    };

    // Copies kind, value, text and token of each CProjectEvent and marks it handled; any other
    // event falls through to QObject.
    bool event(QEvent* inEvent) override
    {
        if (const auto* event = dynamic_cast<const CProjectEvent*>(inEvent)) {
            mSeen.push_back({event->GetKind(), event->GetValue(), event->GetText(), event->GetToken()});
            return true;
        }
        return QObject::event(inEvent);
    }

    // Exact text match over every recorded event; tests take a count before an action and compare
    // after it to see a new event.
    int Count(const QString& inText) const
    {
        int count = 0;
        for (const stSeen& seen : mSeen)
            count += seen.mText == inText ? 1 : 0;
        return count;
    }

    std::vector<stSeen> mSeen;
};

// Answers every question with yes and remembers the messages.
class CAcceptingPrompts : public CProjectPrompts
{
public:
    explicit CAcceptingPrompts(QStringList& outMessages) : mMessages(outMessages) {}

    bool Ask(QWidget*, const QString&, const QString&, const QString&) override { return true; }
    bool AskList(QWidget*, const QString&, const QString&, const QStringList&, bool) override { return true; }
    void Inform(QWidget*, const QString&, const QString& inText) override { mMessages << inText; }
    void Critical(QWidget*, const QString&, const QString& inText) override { mMessages << inText; }

private:
    // Only a reference to the fixture's list, so TearDown uninstalls these prompts while that list
    // still exists.
    QStringList& mMessages;
};

// Percentages posted to the progress window.
class CPercentRecorder : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* inEvent) override
    {
        if (const auto* update = dynamic_cast<const CProgressUpdateEvent*>(inEvent)) {
            if (update->GetKind() == CProgressUpdateEvent::kProgressUpdate_Percent)
                mPercents.push_back(update->GetPercent());
        }
        // Returning false lets each update still reach the progress widget; the filter only
        // watches.
        return false;
    }

    std::vector<float> mPercents;
};

// One console with a card, found and scanned by the host; backups go to a
// temporary folder.
class CBackupFixture : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE(mFolder.isValid()); }

    void TearDown() override
    {
        // The host stops first, then the manager singleton goes, then the prompts that refer to
        // mMessages are removed.
        mHost.Stop();
        CProjectManager::Destroy();
        CProjectPrompts::Install(nullptr);
    }

    void Start(const CSimulatedCardModel& inCard, const stConsoleConfig& inConfig = stConsoleConfig())
    {
        mConsole = &mHost.AddConsole(inConfig);
        mCard = &mConsole->AddService<CSimulatedCard>(inCard);
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        // The fixture added one console, so exactly one mixer token must be found.
        ASSERT_EQ(mHost.Connections().GetMixerTokens().size(), 1u);
        mToken = mHost.Connections().GetMixerTokens()[0];
        CProjectPrompts::Install(std::unique_ptr<CProjectPrompts>(new CAcceptingPrompts(mMessages)));
        Manager().SetEventReceivers(&mEvents, &mEvents);
        ASSERT_TRUE(Manager().RequestCFInfo(mToken, 0));
        // Waits up to 20000 ms for the card info requested above.
        ASSERT_TRUE(WaitUntil([this]() { return Manager().HasValidCF(mToken); }, 20000));
        ASSERT_TRUE(mHost.Settle());
        // Clears the setup traffic, so tests see only the requests a backup makes.
        mCard->ClearLog();
    }

    static CProjectManager& Manager() { return CProjectManager::Instance(); }

    QString Folder() const { return mFolder.path(); }
    QString ArchivePath(const std::string& inName) const
    {
        return mFolder.path() + QStringLiteral("/") + QString::fromStdString(inName) + QStringLiteral(".kob");
    }

    // Starts a backup and waits for its end, complete or not.
    bool Backup(const QStringList& inNames, int inTimeoutMs = 60000)
    {
        // Counting first keeps an earlier backup's event from ending the wait: with one
        // "Backupdone" seen, the wait needs a second.
        const int before = mEvents.Count(QStringLiteral("Backupdone"));
        Manager().BackupProjects(mToken, inNames, Folder());
        // The filter is added only if the widget exists once BackupProjects returns; otherwise
        // mPercents gets nothing from this backup.
        if (CProgressWidget* widget = Progress())
            widget->installEventFilter(&mPercents);
        return WaitUntil([this, before]() { return mEvents.Count(QStringLiteral("Backupdone")) > before; },
                         inTimeoutMs);
    }

    // The backup's progress window, once a backup has made it.
    static CProgressWidget* Progress()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = dynamic_cast<CProgressWidget*>(widget))
                return progress;
        }
        return nullptr;
    }

    static QString ProgressText()
    {
        CProgressWidget* widget = Progress();
        // Text of the widget's first QLabel, or an empty string when no progress widget exists.
        return widget ? widget->findChild<QLabel*>()->text() : QString();
    }

    static int ProgressValue()
    {
        CProgressWidget* widget = Progress();
        // Gives -1 when no progress widget exists.
        return widget ? widget->findChild<QProgressBar*>()->value() : -1;
    }

    static tBytes ReadFile(const QString& inPath)
    {
        QFile file(inPath);
        // A missing or unreadable file yields empty bytes, so a comparison with an expected
        // archive simply fails.
        if (!file.open(QIODevice::ReadOnly))
            return tBytes();
        const QByteArray data = file.readAll();
        return tBytes(data.begin(), data.end());
    }

    static void WriteFile(const QString& inPath, const std::string& inText)
    {
        QFile file(inPath);
        // Truncate replaces any earlier content, so a test's older archive holds exactly inText.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(inText.data(), static_cast<qint64>(inText.size()));
    }

    // Everything in the folder, hidden files included.
    QStringList FolderContents() const
    {
        // Hidden and system entries are listed too, sorted by name, so a test can check that only
        // the archive remains.
        return QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

    QTemporaryDir mFolder;
    CConsoleSimulatorHost mHost;
    CSimulatedConsole* mConsole = nullptr;
    CSimulatedCard* mCard = nullptr;
    tToken mToken = kNoToken;
    CEventRecorder mEvents;
    CPercentRecorder mPercents;
    QStringList mMessages;
};

} // namespace NKDATest
