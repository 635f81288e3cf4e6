#pragma once

// Heap allocations through operator new, counted per thread by a replacement
// of the global operator new that comes with this file: a program that calls
// these functions links it in. Allocations made with malloc directly (Qt's
// own containers) are not seen.

#include <cstdint>

namespace NKDABench {

// Allocations made so far on the thread with this id (as FindThread gives
// it); 0 for a thread that made none.
uint64_t ThreadAllocations(long inTid);
// Allocations made so far on every thread.
uint64_t ProcessAllocations();
// The id of the calling thread.
long CurrentThreadID();
// Allocations so far on the event queue's thread, where the host's services
// handle every message and build and send every frame. The send includes the
// MIDI service's copy of the message (the virtual service reuses the buffers
// of delivered messages, so it allocates none once the traffic has settled).
// Not here: the GUI thread (GUIAllocations) and the MIDI read thread, which
// runs the virtual MIDI service, the simulated console and the host's input
// path (MidiSysexBench measures that path alone: one event per message).
uint64_t HostAllocations();
// Allocations so far on the GUI thread: progress updates, and a benchmark's
// own waiting.
uint64_t GUIAllocations();

} // namespace NKDABench
