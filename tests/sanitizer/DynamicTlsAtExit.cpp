// Places a dynamic TLS block where the sanitizer runtime mistakes it for an
// old glibc layout (16 bytes into a page), then exits so that the leak check
// runs over it. Exit 0 means the check survived; 77 means the block could
// not be placed there on this runtime, so nothing was shown.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kBlockSize = 40; // the module's thread-local block
constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kTrapOffset = 16;

std::uintptr_t Address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

} // namespace

int main()
{
    void* module = dlopen(KDA_DYNAMIC_TLS_MODULE, RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    auto touch = reinterpret_cast<char* (*)()>(dlsym(module, "TouchBlock"));
    if (!touch) {
        std::fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }

    // Fresh allocations of one size follow each other at a fixed step; stop
    // when the next one, the TLS block, would start at the trap offset.
    std::vector<void*> held;
    held.reserve(1 << 16);
    held.push_back(std::malloc(kBlockSize));
    held.push_back(std::malloc(kBlockSize));
    const std::uintptr_t step = Address(held[1]) - Address(held[0]);
    while (held.size() < held.capacity() && (Address(held.back()) + step) % kPage != kTrapOffset)
        held.push_back(std::malloc(kBlockSize));

    const char* block = touch();
    for (void* p : held)
        std::free(p);
    if (Address(block) % kPage != kTrapOffset) {
        std::printf("block at offset %u of its page; not placed, nothing shown\n",
                    static_cast<unsigned>(Address(block) % kPage));
        return 77;
    }
    std::printf("block at offset %u of its page\n", static_cast<unsigned>(kTrapOffset));
    return 0;
}
