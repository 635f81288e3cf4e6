// Loaded with dlopen, so its thread-local block is allocated on first use
// from the heap, not from the static TLS area.
thread_local char gBlock[40];

extern "C" char* TouchBlock()
{
    gBlock[0] = 1;
    return gBlock;
}
