// The reference for the application's idle cost: a bare Qt widgets program
// showing one window of a given size, with the given repeating timers on the
// GUI thread, and the given periodic wake-ups of threads of their own (as an
// event queue's tick thread waits on a condition with a time-out), each doing
// nothing.
//
//   IdleBareWindow --size WxH [--timer MS]... [--thread-timer MS]...
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A thread that wakes every period until stopped.
class CTickThread
{
public:
    explicit CTickThread(int inPeriodMs)
        : mThread([this, inPeriodMs]() {
            std::unique_lock<std::mutex> guard(mLock);
            while (!mStop)
                mWake.wait_for(guard, std::chrono::milliseconds(inPeriodMs));
        })
    {
    }
    ~CTickThread()
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mStop = true;
        }
        mWake.notify_all();
        mThread.join();
    }

private:
    std::mutex mLock;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int width = 640;
    int height = 480;
    QWidget window;
    std::vector<std::unique_ptr<CTickThread>> ticks;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            continue;
        if (std::strcmp(argv[i], "--timer") == 0) {
            QTimer* timer = new QTimer(&window);
            QObject::connect(timer, &QTimer::timeout, &window, []() {});
            timer->start(std::atoi(argv[i + 1]));
            continue;
        }
        if (std::strcmp(argv[i], "--thread-timer") == 0 && std::atoi(argv[i + 1]) > 0) {
            ticks.push_back(std::make_unique<CTickThread>(std::atoi(argv[i + 1])));
            continue;
        }
        std::fprintf(stderr, "usage: IdleBareWindow --size WxH [--timer MS]... [--thread-timer MS]...\n");
        return 2;
    }
    window.resize(width, height);
    window.show();
    return app.exec();
}
