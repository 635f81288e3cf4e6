#pragma once

// Memo transfers against a simulated console with a card: the project
// manager's fixture, the transfers' ends as they reach the GUI thread, and
// deadlines driven by tick events of a chosen time (the queue's own ticks
// are off).

#include "../projmgr/ProjectManagerFixture.h"

#include "EventFactory.h"
#include "EventTypes.h"
#include "PortingTime.h"
#include "ProjectMemoTransfer.h"
#include "TestWait.h"

#include <QFile>
#include <QTemporaryDir>

#include <utility>

namespace NKDATest {

class CMemoFixture : public CProjectManagerFixture
{
protected:
    void StartWith(const CSimulatedCardModel& inCard)
    {
        Start({inCard});
        mHost.GetQueue().EnablePolling(0);
        ASSERT_TRUE(mHost.DrainQueue());
        QObject::connect(
            &Manager(), &CProjectManager::commandFinished, &mApplication,
            [this](int inId, bool inError) {
                mFinished.push_back({inId, inError});
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(mDir.isValid());
    }

    // A tick of the queue at now + inMs.
    void TickAfter(unsigned inMs)
    {
        const uint64_t time = CPortingTime::MonotonicMicroseconds() + uint64_t(inMs) * 1000u;
        mHost.GetQueue().AddEvent(
            CEventFactory::MakeEvent(kEventTick, 0, CEventData(kEventFieldTickTime, sizeof(time), &time)));
        ASSERT_TRUE(mHost.DrainQueue());
    }

    // Waits for the end of the transfer with that id: its error flag.
    bool WaitFinished(int inId)
    {
        bool error = false;
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& finished : mFinished) {
                if (finished.first == inId) {
                    error = finished.second;
                    return true;
                }
            }
            return false;
        })) << "transfer "
            << inId << " never ended";
        return error;
    }

    size_t FinishedCount(int inId) const
    {
        size_t count = 0;
        for (const auto& finished : mFinished)
            count += finished.first == inId ? 1 : 0;
        return count;
    }

    static QByteArray Bytes(const tBytes& inBytes)
    {
        return QByteArray(reinterpret_cast<const char*>(inBytes.data()), static_cast<int>(inBytes.size()));
    }

    static QByteArray ReadAll(const QString& inPath)
    {
        QFile file(inPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    static bool WriteAll(const QString& inPath, const QByteArray& inBytes)
    {
        QFile file(inPath);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(inBytes) == inBytes.size();
    }

    tToken Token() const { return TokenOf(0); }

    QTemporaryDir mDir;
    std::vector<std::pair<int, bool>> mFinished;
};

} // namespace NKDATest
