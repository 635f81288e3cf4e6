/*
 * Tests how an input device turns the host's packet lists into consumer calls, using a simulated
 * platform (mPlatform) and a CRecordingConsumer that logs each call as text and keeps each system
 * exclusive message. The rules checked are that each short message takes the first packet's time
 * stamp, that a packet holds one message with no running status, and that short packets are padded
 * with zeros. Further rules: system exclusive is reassembled across packets and lists, and a
 * message over kMaxSysExLength is dropped up to the next F0. A separate test checks how input
 * names and parent device IDs come from endpoint, entity, device and wiring information.
 */
#include "MIDIInDevice.h"
#include "MidiTestSupport.h"

#include "PortingString.h"

#include <gmock/gmock.h>

using namespace NMidiTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One packet's bytes, and a list of packets fed as one packet list.
typedef std::vector<uint8_t> tBytes;
typedef std::vector<tBytes> tList;

// Half-open range [inFrom, inTo); for example, Slice(m, 0, 256) and Slice(m, 256, 412) split a
// 412-byte message into 256 and 156 bytes.
tBytes Slice(const tBytes& inBytes, size_t inFrom, size_t inTo)
{
    return tBytes(inBytes.begin() + static_cast<long>(inFrom), inBytes.begin() + static_cast<long>(inTo));
}

// One open input (index 0) with a recorder connected.
class CInputFixture : public CMidiFixture
{
protected:
    void SetUp() override
    {
        CMidiFixture::SetUp();
        mSource = AddSource("Port 1");
        ASSERT_EQ(0, Manager().OpenInputDevice(0));
        // The manager owns the recorder once it is connected; TearDown gives it back through
        // DeleteConsumer, and tests that swap recorders must keep mRecorder pointing at the
        // current one.
        mRecorder = new CRecordingConsumer();
        ASSERT_EQ(0, Manager().ConnectConsumer(0, mRecorder));
    }
    void TearDown() override
    {
        Manager().DeleteConsumer(mRecorder);
        CMidiFixture::TearDown();
    }

    tMidiRef mSource = 0;
    CRecordingConsumer* mRecorder = nullptr;
};

} // namespace

// Both packets are in one list, so the control change reports 100 rather than its own 200. The
// platform is flushed before the calls are read.
TEST_F(CInputFixture, EveryMessageOfAListGetsTheFirstPacketsTimeStamp)
{
    const uint8_t noteOn[] = {0x90, 0x40, 0x7F};
    const uint8_t control[] = {0xB0, 0x07, 0x64};
    const stMidiPacket packets[] = {{100, 3, noteOn}, {200, 3, control}};
    ASSERT_EQ(0, mPlatform->FeedSource(mSource, stMidiPacketList{2, packets}));
    mPlatform->Flush();
    EXPECT_THAT(mRecorder->Calls(), ElementsAre("NoteOn 0 ch0 40 7F @100", "ControlChange 0 ch0 07 64 @100"));
}

// The second and third bytes after a complete note-on (a note-off) are ignored, and the
// status-less packet {0x42, 0x7F} produces no call, so only two note-ons remain.
TEST_F(CInputFixture, APacketCarriesOneShortMessageWithoutRunningStatus)
{
    Feed(mSource, {{0x90, 0x40, 0x7F, 0x80, 0x40, 0x00}});
    Feed(mSource, {{0x91, 0x41, 0x7F}, {0x42, 0x7F}});
    EXPECT_THAT(mRecorder->Calls(), ElementsAre("NoteOn 0 ch0 40 7F @0", "NoteOn 0 ch1 41 7F @0"));
}

// Each case is the only packet of its list, so that a read past a short
// packet runs off the end of the copied bytes.
TEST_F(CInputFixture, ShortPacketsPassZeroForTheBytesTheyLack)
{
    // Real-time messages log no data bytes, while system common and channel messages log 00 for
    // each byte the packet lacks.
    const struct {
        tBytes mPacket;
        const char* mCall;
    } cases[] = {
        {{0xF8}, "SystemRealTime 0 F8 @0"},
        {{0xFE}, "SystemRealTime 0 FE @0"},
        {{0xF6}, "SystemCommon 0 F6 00 00 @0"},
        {{0xF1, 0x25}, "SystemCommon 0 F1 25 00 @0"},
        {{0xC3, 0x05}, "ProgramChange 0 ch3 05 00 @0"},
        {{0xD2, 0x40}, "ChannelPressure 0 ch2 40 00 @0"},
        {{0xE1, 0x00, 0x40}, "PitchBend 0 ch1 00 40 @0"},
    };
    for (const auto& c : cases) {
        const size_t before = mRecorder->CallCount();
        Feed(mSource, {c.mPacket});
        ASSERT_EQ(before + 1, mRecorder->CallCount()) << c.mCall;
        EXPECT_EQ(c.mCall, mRecorder->Calls().back());
    }
    // An empty packet ahead of a note-on in the same list must produce no call and must not keep
    // the note-on from being read.
    Feed(mSource, {{}, {0x90, 0x3C, 0x01}});
    EXPECT_EQ("NoteOn 0 ch0 3C 01 @0", mRecorder->Calls().back());
}

TEST_F(CInputFixture, SysExReassembly)
{
    const tBytes long412 = SysEx(412);
    const tBytes wrapped = SysEx(202);
    // mDelivered lists every complete message the recorder must hold after all of mLists have been
    // fed, in order; the stray-bytes and dropped-F0 cases show that data outside a started message
    // and an unfinished message are discarded.
    const struct {
        const char* mName;
        std::vector<tList> mLists;
        std::vector<tBytes> mDelivered;
    } cases[] = {
        {"one packet", {{{0xF0, 0x7D, 0x7F, 0x20, 0x01, 0xF7}}}, {{0xF0, 0x7D, 0x7F, 0x20, 0x01, 0xF7}}},
        {"412 bytes in one list", {{Slice(long412, 0, 256), Slice(long412, 256, 412)}}, {long412}},
        {"412 bytes over two lists", {{Slice(long412, 0, 256)}, {Slice(long412, 256, 412)}}, {long412}},
        {"stray data bytes before an F0",
         {{{0x01, 0x02}}, {{0x03, 0xF7}}, {{0xF0, 0x7D, 0x01, 0xF7}}},
         {{0xF0, 0x7D, 0x01, 0xF7}}},
        {"an F0 drops the unfinished message",
         {{{0xF0, 0x7D, 0x01, 0x02}}, {{0xF0, 0x7D, 0x03, 0xF7}}},
         {{0xF0, 0x7D, 0x03, 0xF7}}},
        {"a message and the start of another in one packet",
         {{{0xF0, 0x7D, 0x01, 0xF7, 0xF0, 0x7D, 0x02}}, {{0x03, 0xF7}}, {{0xF0, 0x7D, 0x04, 0xF7}}},
         {{0xF0, 0x7D, 0x04, 0xF7}}},
        {"bytes after a completed message land in an emptied buffer",
         {{{0xF0, 0x7D, 0x01, 0xF7}},
          {{0xF0, 0x7D, 0x02, 0xF7}},
          {{0xF0, 0x7D, 0x03, 0xF7}},
          {{0xF0, 0x7D, 0x04, 0xF7}},
          {{0xF0, 0x7D, 0x10, 0xF7, 0xF0, 0x7D, 0x20}},
          {{0x21, 0x22, 0xF7}}},
         {{0xF0, 0x7D, 0x01, 0xF7}, {0xF0, 0x7D, 0x02, 0xF7}, {0xF0, 0x7D, 0x03, 0xF7}, {0xF0, 0x7D, 0x04, 0xF7}}},
        {"a clock between chunks", {{Slice(wrapped, 0, 100)}, {{0xF8}}, {Slice(wrapped, 100, 202)}}, {wrapped}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // The previous recorder is deleted before the device is reopened, so that Messages covers
        // only the current case.
        Manager().DeleteConsumer(mRecorder);
        // A fresh device, so that no case inherits another's buffers.
        ASSERT_EQ(0, Manager().CloseInputDevice(0));
        ASSERT_EQ(0, Manager().OpenInputDevice(0));
        // Replaced on every pass; after the loop mRecorder is the recorder of the last case, which
        // TearDown deletes.
        mRecorder = new CRecordingConsumer();
        ASSERT_EQ(0, Manager().ConnectConsumer(0, mRecorder));
        for (const tList& list : c.mLists)
            Feed(mSource, list);
        EXPECT_EQ(c.mDelivered, mRecorder->Messages());
    }
    // Only the last case's calls remain: the clock between the two chunks is delivered at once,
    // and the 202-byte message around it is still delivered whole.
    EXPECT_THAT(mRecorder->Calls(), ElementsAre("SystemRealTime 0 F8 @0", "SysEx 0 len=202 @0"));
}

TEST_F(CInputFixture, ALongMessageIsDeliveredOnlyAfterItsLastPacket)
{
    const tBytes message = SysEx(412);
    Feed(mSource, {Slice(message, 0, 256)});
    // Nothing is delivered while the message lacks its F7.
    EXPECT_THAT(mRecorder->Messages(), IsEmpty());
    Feed(mSource, {Slice(message, 256, 412)});
    EXPECT_THAT(mRecorder->Messages(), ElementsAre(message));
}

TEST_F(CInputFixture, AMessageOverTheCapIsDroppedUpToTheNextF0)
{
    // One message of exactly cap bytes must come through, and one of cap + 1 must not.
    const size_t cap = CMIDIInDevice::kMaxSysExLength;
    const tBytes atCap = SysEx(cap);
    const tBytes overCap = SysEx(cap + 1);
    const tBytes next = {0xF0, 0x7D, 0x05, 0xF7};
    // Splits a message into 4096-byte packets, each in its own list, so a 10000-byte message goes
    // as 4096, 4096 and 1808 bytes.
    auto feedInChunks = [this](const tBytes& inMessage) {
        for (size_t at = 0; at < inMessage.size(); at += 4096)
            Feed(mSource, {Slice(inMessage, at, std::min(inMessage.size(), at + 4096))});
    };
    feedInChunks(atCap);
    feedInChunks(overCap);
    // Bytes after the overflow are dropped, an F7 among them included.
    Feed(mSource, {{0x01, 0x02, 0xF7}});
    Feed(mSource, {next});
    const std::vector<tBytes> messages = mRecorder->Messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(atCap, messages[0]);
    EXPECT_EQ(next, messages[1]);
}

// The input names, from the endpoint's own names or from the external
// devices it is wired to.
TEST_F(CMidiFixture, InputNames)
{
    // Uses the bare fixture: no input is opened, only endpoints are created and their names are
    // read back.
    auto endpoint = [](tMidiObjectType inType, const std::string& inName, tMidiUniqueID inID) {
        stMidiObjectInfo info;
        info.mType = inType;
        info.mName = inName;
        info.mUniqueID = inID;
        return info;
    };
    auto withDevice = [](stMidiObjectInfo inInfo, const std::string& inEntity, const std::string& inDevice,
                         tMidiUniqueID inDeviceID, uint32_t inEntities) {
        inInfo.mHasEntity = true;
        inInfo.mEntityName = inEntity;
        inInfo.mHasDevice = true;
        inInfo.mDeviceName = inDevice;
        inInfo.mDeviceID = inDeviceID;
        inInfo.mDeviceEntityCount = inEntities;
        return inInfo;
    };
    // Connection IDs name the external endpoints or devices a source is wired to; when one of them
    // is known, the name comes from the wiring instead of the source's own names.
    auto wired = [](stMidiObjectInfo inInfo, std::vector<tMidiUniqueID> inIDs) {
        inInfo.mConnectionIDs = std::move(inIDs);
        return inInfo;
    };

    // Wiring targets; not listed as inputs.
    mPlatform->CreateEndpoint(withDevice(endpoint(kMidiObjectExternalSource, "Out", 500), "Out", "Synth", 501, 1));
    // The external endpoints and the destination are not inputs, so the count below covers only
    // the sources in the table.
    mPlatform->CreateEndpoint(withDevice(endpoint(kMidiObjectExternalSource, "Out A", 510), "Out A", "Rack", 511, 2));
    mPlatform->CreateEndpoint(withDevice(endpoint(kMidiObjectExternalDestination, "", 520), "In", "Pad", 521, 3));

    // Reading the cases: a wired device with one entity gives just the device name ("Synth"). With
    // more entities, the device name is followed by the endpoint name, or by the entity name when
    // the endpoint has none ("Pad In"). Several wired targets are joined with ", " in the order of
    // the IDs. An unknown ID (999) falls back to the source's own names.
    const struct {
        stMidiObjectInfo mSource;
        const wchar_t* mName;
        int32_t mParent;
    } cases[] = {
        {wired(withDevice(endpoint(kMidiObjectSource, "Port 1", 1), "Port 1", "Interface", 90, 2), {500}), L"Synth",
         90},
        {wired(withDevice(endpoint(kMidiObjectSource, "Port 2", 2), "Port 2", "Interface", 90, 2), {510}),
         L"Rack Out A", 90},
        {wired(withDevice(endpoint(kMidiObjectSource, "Port 3", 3), "Port 3", "Interface", 90, 2), {500, 520, 510}),
         L"Synth, Pad In, Rack Out A", 90},
        // A device is not an external endpoint: its plain name.
        {wired(withDevice(endpoint(kMidiObjectSource, "Port 4", 4), "Port 4", "Interface", 90, 2), {501}), L"Synth",
         90},
        {wired(withDevice(endpoint(kMidiObjectSource, "Port 1", 5), "Port 1", "Desk", 91, 2), {999}), L"Desk Port 1",
         91},
        {withDevice(endpoint(kMidiObjectSource, "Port 1", 6), "Port 1", "Desk", 91, 2), L"Desk Port 1", 91},
        {withDevice(endpoint(kMidiObjectSource, "KX-1600 Port 3 (MTC)", 7), "", "KX-1600", 92, 3),
         L"KX-1600 Port 3 (MTC)", 92},
        {withDevice(endpoint(kMidiObjectSource, "Desktop", 8), "", "Desk", 91, 2), L"Desk Desktop", 91},
        {withDevice(endpoint(kMidiObjectSource, "Desk", 9), "", "Desk", 91, 2), L"Desk", 91},
        {withDevice(endpoint(kMidiObjectSource, "", 10), "Entity", "Desk", 91, 2), L"Desk Entity", 91},
        {withDevice(endpoint(kMidiObjectSource, "", 11), "", "Desk", 91, 2), L"Desk", 91},
        {withDevice(endpoint(kMidiObjectSource, "Pult \xC3\x9C", 12), "", "", 93, 1), L"Pult \u00DC", 93},
        {endpoint(kMidiObjectSource, "Virtual Out", 13), L"Virtual Out", 0},
    };
    for (const auto& c : cases)
        ASSERT_NE(0u, mPlatform->CreateEndpoint(c.mSource));

    // Inputs keep the order in which the sources were created, so case i is input i.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), Manager().GetInputDeviceNum());
    for (uint32_t i = 0; i < Manager().GetInputDeviceNum(); ++i) {
        EXPECT_EQ(cases[i].mName, Manager().GetInputDeviceName(i)) << "input " << i;
        EXPECT_EQ(cases[i].mParent, Manager().GetInParentDeviceID(i)) << "input " << i;
    }
    // One past the last input yields an empty name and parent -1.
    EXPECT_EQ(L"", Manager().GetInputDeviceName(Manager().GetInputDeviceNum()));
    EXPECT_EQ(-1, Manager().GetInParentDeviceID(Manager().GetInputDeviceNum()));
}

// Timecode as a console's timecode port sends it: quarter frames as F1 dd,
// one per packet, and the full frame as system exclusive, in order.
TEST_F(CInputFixture, TimecodeArrivesAsQuarterFramesAndFullFrames)
{
    const tBytes full = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7};
    // Each feed is a separate list, and the calls must keep the order of the feeds, the full frame
    // first.
    Feed(mSource, {full});
    Feed(mSource, {{0xF1, 0x04}});
    Feed(mSource, {{0xF1, 0x10}});
    Feed(mSource, {{0xF1, 0x7B}});
    EXPECT_THAT(mRecorder->Calls(), ElementsAre("SysEx 0 len=10 @0", "SystemCommon 0 F1 04 00 @0",
                                                "SystemCommon 0 F1 10 00 @0", "SystemCommon 0 F1 7B 00 @0"));
    EXPECT_THAT(mRecorder->Messages(), ElementsAre(full));
}
