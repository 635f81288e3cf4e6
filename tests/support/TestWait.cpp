/*
 * Polls a condition, pumping application events when an application exists and sleeping 1 ms
 * between checks.
 */
#include "TestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace NKDATest {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Checks once more at time-out, so a late change still counts.
        if (timer.elapsed() > timeoutMs)
            return condition();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace NKDATest
