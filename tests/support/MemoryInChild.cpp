/*
 * Runs a body in a forked child and measures memory inside the process. RunInChild gets the
 * child's text through a pipe and reads it to end of file before it reaps the child. PeakRise
 * either counts heap bytes through the sanitizer hooks (gHeld, gPeak) or resets the kernel's peak
 * resident set and reads VmRSS and VmHWM through StatusBytes; LimitAddressSpace reads VmSize the
 * same way.
 */
#include "MemoryInChild.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if KDA_TEST_UNDER_ASAN || KDA_TEST_UNDER_TSAN
// The allocator interface of the sanitizers' runtime; GCC ships no header
// for it.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*inMalloc)(const volatile void*, size_t),
                                              void (*inFree)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* inPointer);
}
#endif

namespace NKDATest {

namespace {

// Repeats partial writes until all the text is out and retries on EINTR; a write of zero or
// another error gives false.
bool WriteAll(int inFd, const std::string& inText)
{
    size_t done = 0;
    while (done < inText.size()) {
        const ssize_t written = ::write(inFd, inText.data() + done, inText.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

#if KDA_TEST_UNDER_ASAN || KDA_TEST_UNDER_TSAN
std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gPeak{0};

// Adds the size to gHeld, then raises gPeak with a compare-exchange loop that reloads peak after
// each failure, so threads that race here never lower it.
void OnMalloc(const volatile void*, size_t inSize)
{
    const int64_t held = gHeld += int64_t(inSize);
    int64_t peak = gPeak.load();
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
}

void OnFree(const volatile void* inPointer)
{
    // The free hook gets no size, so the sanitizer's allocated size of the pointer is taken off.
    gHeld -= int64_t(__sanitizer_get_allocated_size(inPointer));
}
#endif

} // namespace

// Exited takes precedence over a signal; with neither, as after a failed pipe, fork or waitpid,
// the text says "lost".
std::string stChildEnd::Describe() const
{
    std::string text;
    if (mExited)
        text = "exit code " + std::to_string(mExitCode);
    else if (mSignal != 0)
        text = "killed by signal " + std::to_string(mSignal) + " (" + ::strsignal(mSignal) + ")";
    else
        text = "lost";
    return text + ": " + (mSaid.empty() ? std::string("(said nothing)") : mSaid);
}

stChildEnd RunInChild(const std::function<bool(std::string& ioSaid)>& inBody)
{
    stChildEnd end;
    int pipe[2] = {-1, -1};
    // With O_CLOEXEC, a program that the body starts through exec gets neither end of the pipe, so
    // it can not delay end of file.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        end.mSaid = "no pipe";
        return end;
    }
    // What is buffered now would be written twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // errno is saved at once, before close or anything else can change it.
    const int forkError = errno;
    // The child sends its text and then exits with code 1 when sending fails, even if the body
    // succeeded.
    if (child == 0) {
        ::close(pipe[0]);
        std::string said;
        int code = 1;
        try {
            code = inBody(said) ? 0 : 1;
        } catch (const std::exception& e) {
            // Left to itself it would run the other tests here.
            code = kChildThrew;
            said += std::string(said.empty() ? "" : "; ") + "threw " + e.what();
        } catch (...) {
            code = kChildThrew;
            said += std::string(said.empty() ? "" : "; ") + "threw";
        }
        ::_exit(WriteAll(pipe[1], said) ? code : 1);
    }
    ::close(pipe[1]);
    if (child < 0) {
        ::close(pipe[0]);
        end.mSaid = std::string("no child: ") + std::strerror(forkError);
        return end;
    }
    char part[256];
    // The parent reads before it waits, so a child writing more than the pipe holds is not left
    // blocked. Reading stops at end of file, which comes when the child's write end closes at
    // exit; EINTR is retried, and another error stops with what was read so far.
    for (ssize_t got; (got = ::read(pipe[0], part, sizeof part)) != 0;) {
        if (got > 0)
            end.mSaid.append(part, size_t(got));
        else if (errno != EINTR)
            break;
    }
    ::close(pipe[0]);
    int status = 0;
    // On a waitpid error other than EINTR, the end stays not exited with signal 0.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return end;
    }
    end.mExited = WIFEXITED(status);
    end.mExitCode = end.mExited ? WEXITSTATUS(status) : -1;
    end.mSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

int64_t StatusBytes(const char* inField)
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return -1;
    const size_t length = std::strlen(inField);
    int64_t bytes = -1;
    char line[256];
    // Stops at the first match; the name must be followed directly by ':', so "Vm" does not match
    // "VmSize:".
    while (bytes < 0 && std::fgets(line, sizeof line, status) != nullptr) {
        long long kib = 0;
        // The value is in kB: "VmRSS:  2048 kB" gives 2097152 bytes.
        if (std::strncmp(line, inField, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%lld", &kib) == 1)
            bytes = int64_t(kib) * 1024;
    }
    std::fclose(status);
    return bytes;
}

int64_t PeakRise(const std::function<void()>& inCall)
{
#if KDA_TEST_UNDER_ASAN || KDA_TEST_UNDER_TSAN
    // A return of zero means the hooks were not installed, and nothing is measured.
    if (__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) == 0)
        return -1;
    // Blocks allocated before the hooks are freed uncounted: the held
    // amount may go below zero, the rise is still the rise.
    const int64_t before = gHeld.load();
    // The peak starts at the amount held now, so only a rise during inCall counts.
    gPeak = before;
    inCall();
    return gPeak.load() - before;
#else
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "we");
    if (clear == nullptr)
        return -1;
    // Writing "5" resets the kernel's peak resident set (VmHWM) to the current resident set.
    const bool reset = std::fputs("5", clear) >= 0;
    if (std::fclose(clear) != 0 || !reset)
        return -1;
    const int64_t before = StatusBytes("VmRSS");
    inCall();
    const int64_t peak = StatusBytes("VmHWM");
    // VmRSS at 40 MiB before and VmHWM at 52 MiB after give a rise of 12 MiB.
    return before < 0 || peak < 0 ? -1 : peak - before;
#endif
}

bool LimitAddressSpace(uint64_t inMargin)
{
    const int64_t size = StatusBytes("VmSize");
    if (size < 0)
        return false;
    // The soft and hard limits are both set, so without privilege this process can not raise them
    // again.
    const rlimit limit = {rlim_t(uint64_t(size) + inMargin), rlim_t(uint64_t(size) + inMargin)};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace NKDATest
