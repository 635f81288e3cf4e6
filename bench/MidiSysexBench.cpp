// Reassembly of system-exclusive messages from packets, as the read thread
// does it, up to the consumers; and the allocations it makes per message once
// its buffers have grown (the goal is none). Then the whole input path of the
// program: reassembly, the MIDI event made of the message and its trip through
// an event queue.
#include "EventQueue.h"
#include "MIDIEventConsumer.h"
#include "MIDIInDevice.h"
#include "MidiConsumer.h"
#include "MidiManager.h"
#include "VirtualMidiPlatform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<uint64_t> sAllocations{0};
} // namespace

void* operator new(std::size_t inSize)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(inSize ? inSize : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* inBlock) noexcept
{
    std::free(inBlock);
}

void operator delete(void* inBlock, std::size_t) noexcept
{
    std::free(inBlock);
}

namespace {

// Counts what arrives and does nothing else, so that only the reassembly and
// the manager's fan-out are measured.
class CCountingConsumer : public CMidiConsumer
{
public:
    CCountingConsumer() : CMidiConsumer(L"Counter") {}

    void NoteOn(uint32_t, uint8_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void NoteOff(uint32_t, uint8_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void KeyPressure(uint32_t, uint8_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void ControlChange(uint32_t, uint8_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void ProgramChange(uint32_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void ChannelPressure(uint32_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void PitchBend(uint32_t, uint8_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void SystemExclusive(uint32_t, const uint8_t*, uint32_t inLength, uint64_t) override
    {
        ++mMessages;
        mBytes += inLength;
    }
    void SystemCommon(uint32_t, uint8_t, uint8_t, uint8_t, uint64_t) override { ++mShort; }
    void SystemRealTime(uint32_t, uint8_t, uint64_t) override { ++mShort; }
    void DeviceOpen(uint32_t, tMIDIDeviceType) override {}
    void DeviceClose(uint32_t, tMIDIDeviceType) override {}

    uint64_t mMessages = 0;
    uint64_t mBytes = 0;
    uint64_t mShort = 0;
};

// A virtual host with one input, a manager and a consumer on it.
struct stHost {
    stHost()
    {
        mSource = mPlatform.CreateSource("Port 1", "KX-1600", 1, 1000);
        CMidiManager::SetPlatform(&mPlatform);
        mManager = CMidiManager::Instance();
        mConsumer = new CCountingConsumer();
        mManager->ConnectConsumer(0, mConsumer);
    }
    ~stHost()
    {
        mManager->DeleteConsumer(mConsumer);
        CMidiManager::Destroy();
        CMidiManager::SetPlatform(nullptr);
    }

    CVirtualMidiPlatform mPlatform;
    tMidiRef mSource = 0;
    CMidiManager* mManager = nullptr;
    CCountingConsumer* mConsumer = nullptr;
};

std::vector<uint8_t> SysEx(size_t inLength)
{
    std::vector<uint8_t> message(inLength, 0x2A);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
}

// Arguments: message length, packet size.
void BM_SysExReassembly(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    const size_t packetSize = static_cast<size_t>(state.range(1));
    stHost host;
    CMIDIInDevice device(*host.mManager, 0, host.mSource, host.mManager->GetClient());
    const std::vector<uint8_t> message = SysEx(length);
    std::vector<stMidiPacket> packets;
    for (size_t at = 0; at < length; at += packetSize)
        packets.push_back(stMidiPacket{1, static_cast<uint16_t>(std::min(packetSize, length - at)), &message[at]});
    const stMidiPacketList list{static_cast<uint32_t>(packets.size()), packets.data()};

    // Let every buffer grow to the message's size.
    for (int i = 0; i < 2 * CMIDIInDevice::kNumBuffers; ++i)
        device.parseData(list);
    const uint64_t delivered = host.mConsumer->mMessages;
    const uint64_t allocations = sAllocations.load();
    for (auto _ : state)
        device.parseData(list);
    const uint64_t made = sAllocations.load() - allocations;

    const uint64_t messages = host.mConsumer->mMessages - delivered;
    if (messages != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("messages were lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/msg"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SysExReassembly)->Args({31, 31})->Args({412, 256})->Args({412, 64})->Args({4096, 256});

void BM_ShortMessages(benchmark::State& state)
{
    stHost host;
    CMIDIInDevice device(*host.mManager, 0, host.mSource, host.mManager->GetClient());
    const uint8_t bytes[] = {0xF1, 0x25, 0xF8, 0x90, 0x40, 0x7F};
    const stMidiPacket packets[] = {{1, 2, bytes}, {1, 1, bytes + 2}, {1, 3, bytes + 3}};
    const stMidiPacketList list{3, packets};
    const uint64_t allocations = sAllocations.load();
    for (auto _ : state)
        device.parseData(list);
    const uint64_t made = sAllocations.load() - allocations;
    state.SetItemsProcessed(state.iterations() * 3);
    state.counters["allocs/msg"] = static_cast<double>(made) / static_cast<double>(state.iterations() * 3);
}
BENCHMARK(BM_ShortMessages);

// A console's 412-byte storage message in 256-byte packets, from the read
// thread's packets to the event queue's delivery, as every reply takes it.
void BM_SysExToEventQueue(benchmark::State& state)
{
    stHost host;
    CMIDIEventConsumer* events = new CMIDIEventConsumer();
    host.mManager->ConnectConsumer(0, events);
    CEventQueue queue(0x7E57);
    CMIDIInDevice device(*host.mManager, 0, host.mSource, host.mManager->GetClient());
    const std::vector<uint8_t> message = SysEx(412);
    const stMidiPacket packets[] = {{1, 256, message.data()}, {1, 156, message.data() + 256}};
    const stMidiPacketList list{2, packets};
    for (int i = 0; i < 2 * CMIDIInDevice::kNumBuffers; ++i) {
        device.parseData(list);
        queue.CheckQueueForOneEvent();
    }
    int delivered = 0;
    const uint64_t allocations = sAllocations.load();
    for (auto _ : state) {
        device.parseData(list);
        delivered += queue.CheckQueueForOneEvent();
    }
    const uint64_t made = sAllocations.load() - allocations;
    if (delivered != static_cast<int>(state.iterations()))
        state.SkipWithError("events were lost");
    host.mManager->DeleteConsumer(events);
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/msg"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SysExToEventQueue);

} // namespace

BENCHMARK_MAIN();
