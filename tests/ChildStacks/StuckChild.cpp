// A child that never ends, for the test of the hung child's stacks: its
// main thread and two more wait in StuckChildWaitsForever, and once all
// three are in there it prints "ready". With "end" it ends at once.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

const int kThreads = 3;
std::atomic<int> gWaiting{0};

} // namespace

// Out of line and not static: a frame of this name is on every stack.
__attribute__((noinline)) void StuckChildWaitsForever()
{
    if (++gWaiting == kThreads) {
        const char ready[] = "ready\n";
        if (write(STDOUT_FILENO, ready, sizeof ready - 1) < 0)
            _exit(1);
    }
    for (;;)
        pause();
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "end") == 0)
        return 0;
    for (int i = 1; i < kThreads; ++i)
        std::thread(StuckChildWaitsForever).detach();
    StuckChildWaitsForever();
}
