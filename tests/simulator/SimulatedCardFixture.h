/*
 * Runs one simulated console with a card service on the virtual MIDI platform, with a raw host on
 * its control port. A test calls Start, sends storage frames through the host and compares the
 * replies as hex text. Start can rebuild the console and host with another config in mid-test, and
 * mCard points into whichever console is current.
 */
#pragma once

#include "RawHost.h"
#include "SimulatedCard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NKDATest {

// One simulated console with a card, and a raw host on its control port.
class CSimulatedCardFixture : public ::testing::Test
{
protected:
    // The host goes first because it holds a reference to the console being replaced; mCard is
    // then taken from the new console, since the old service went with the old one.
    void Start(const stConsoleConfig& inConfig, const CSimulatedCardModel& inCard)
    {
        mHost.reset();
        mConsole.reset(new CSimulatedConsole(mPlatform, inConfig));
        mCard = &mConsole->AddService<CSimulatedCard>(inCard);
        mHost.reset(new CRawHost(mPlatform, *mConsole));
    }

    // Same order as in Start: the host is disposed while the console it refers to still exists.
    void TearDown() override
    {
        mHost.reset();
        mConsole.reset();
    }

    std::vector<std::string> Exchange(const tBytes& inRequest) { return HexOf(mHost->Exchange(inRequest)); }

    // The host's status message: token, packet, code, text.
    static tBytes AckNak(uint8_t inToken, uint8_t inPacket, uint8_t inCode, const std::string& inText)
    {
        return StorageFrame(
            0x53, Concat(tBytes{inToken, inPacket, inCode, static_cast<uint8_t>(inText.size())}, Text(inText)));
    }

    // Body: the token, 0x41, then the NUL-terminated path.
    static tBytes PathRequest(uint8_t inCommand, uint8_t inToken, const std::string& inPath)
    {
        return StorageFrame(inCommand, Concat(tBytes{inToken, 0x41}, Text(inPath)));
    }

    CVirtualMidiPlatform mPlatform;
    std::unique_ptr<CSimulatedConsole> mConsole;
    CSimulatedCard* mCard = nullptr;
    std::unique_ptr<CRawHost> mHost;
};

} // namespace NKDATest
