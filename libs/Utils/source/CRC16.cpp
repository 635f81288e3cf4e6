#include "CRC16.h"

#include <cstddef>

namespace {

constexpr uint16_t kPolynomial = 0xA001;

// Slicing-by-8: kTables[0] is the classic byte-wise table; kTables[k][b] is
// the CRC of byte b followed by k zero bytes, so eight bytes fold in at once.
struct stSliceTables {
    uint16_t mTable[8][256];
};

constexpr stSliceTables MakeSliceTables()
{
    stSliceTables tables{};
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 1u) ? ((crc >> 1) ^ kPolynomial) : (crc >> 1));
        tables.mTable[0][b] = crc;
    }
    for (unsigned k = 1; k < 8; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            const uint16_t prev = tables.mTable[k - 1][b];
            tables.mTable[k][b] = static_cast<uint16_t>((prev >> 8) ^ tables.mTable[0][prev & 0xFFu]);
        }
    }
    return tables;
}

constexpr stSliceTables kSlice = MakeSliceTables();

// With an initial value of 0 the CRC is linear over GF(2), so feeding zero
// bytes is a 16x16 bit matrix acting on the running value. A matrix is kept as
// the images of the 16 unit vectors; kZeroPowers.mPower[k] feeds 2^k zeros.
struct stBitMatrix {
    uint16_t mColumn[16];
};

constexpr uint16_t Apply(const stBitMatrix& inMatrix, uint16_t inValue)
{
    uint16_t result = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if ((inValue >> i) & 1u)
            result = static_cast<uint16_t>(result ^ inMatrix.mColumn[i]);
    }
    return result;
}

struct stZeroPowers {
    stBitMatrix mPower[64];
};

constexpr stZeroPowers MakeZeroPowers()
{
    stZeroPowers powers{};
    for (unsigned i = 0; i < 16; ++i) {
        const uint16_t unit = static_cast<uint16_t>(1u << i);
        powers.mPower[0].mColumn[i] = static_cast<uint16_t>((unit >> 8) ^ kSlice.mTable[0][unit & 0xFFu]);
    }
    for (unsigned k = 1; k < 64; ++k) {
        for (unsigned i = 0; i < 16; ++i)
            powers.mPower[k].mColumn[i] = Apply(powers.mPower[k - 1], powers.mPower[k - 1].mColumn[i]);
    }
    return powers;
}

constexpr stZeroPowers kZeroPowers = MakeZeroPowers();

} // namespace

CCRC16::CCRC16() : mCRC(0)
{
}

void CCRC16::Update(const void* inData, uint32_t inLength)
{
    if (inData == nullptr) {
        UpdateZeros(inLength);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(inData);
    uint32_t crc = mCRC;
    std::size_t remaining = inLength;
    const auto& t = kSlice.mTable;
    while (remaining >= 8) {
        const uint32_t lo = crc ^ (bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8));
        crc = t[7][lo & 0xFFu] ^ t[6][lo >> 8] ^ t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^
              t[1][bytes[6]] ^ t[0][bytes[7]];
        bytes += 8;
        remaining -= 8;
    }
    while (remaining-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFFu];
    mCRC = static_cast<uint16_t>(crc);
}

void CCRC16::UpdateZeros(uint64_t inCount)
{
    uint16_t crc = mCRC;
    for (unsigned k = 0; inCount != 0; ++k, inCount >>= 1) {
        if (inCount & 1u)
            crc = Apply(kZeroPowers.mPower[k], crc);
    }
    mCRC = crc;
}

uint16_t CCRC16::GetCRC() const
{
    return mCRC;
}
