#include "KOBHeader.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned kNameOffset = CKOBHeader::kNameOffset;
constexpr unsigned kModeOffset = CKOBHeader::kModeOffset;
constexpr unsigned kUidOffset = CKOBHeader::kUidOffset;
constexpr unsigned kGidOffset = CKOBHeader::kGidOffset;
constexpr unsigned kSizeOffset = CKOBHeader::kSizeOffset;
constexpr unsigned kMTimeOffset = CKOBHeader::kMTimeOffset;
constexpr unsigned kCheckSumOffset = CKOBHeader::kCheckSumOffset;
constexpr unsigned kCheckSumWidth = CKOBHeader::kShortNumberWidth;
constexpr unsigned kTypeFlagOffset = CKOBHeader::kTypeFlagOffset;
constexpr unsigned kLinkNameOffset = CKOBHeader::kLinkNameOffset;
constexpr unsigned kLinkNameWidth = CKOBHeader::kLinkNameWidth;
constexpr unsigned kMagicOffset = CKOBHeader::kMagicOffset;
constexpr unsigned kUNameOffset = CKOBHeader::kUNameOffset;
constexpr unsigned kGNameOffset = CKOBHeader::kGNameOffset;
constexpr unsigned kOwnerNameWidth = CKOBHeader::kOwnerNameWidth;
constexpr unsigned kPrefixOffset = CKOBHeader::kPrefixOffset;
constexpr unsigned kPrefixWidth = CKOBHeader::kMaxPrefix;

// Digit positions of the short (mode, ids, checksum) and long (size, mtime)
// numeric fields; a blank and a NUL follow them.
constexpr unsigned kShortDigits = 6;
constexpr unsigned kLongDigits = 10;

// Six octal digits: the most the checksum field holds.
constexpr int kCheckSumModulus = 1 << 18;

void FillNumericField(unsigned char* outField, unsigned inDigits)
{
    std::memset(outField, ' ', inDigits + 1);
    outField[inDigits + 1] = '\0';
}

// Right-aligned octal with leading blanks, then a blank and a NUL. A value
// too wide for the digit positions also takes the blank's place, as the
// standard lays numbers out (a current time needs eleven digits); anything
// wider still is written as the largest value that fits.
void WriteOctal(unsigned char* outField, unsigned inDigits, uint64_t inValue)
{
    FillNumericField(outField, inDigits);
    const unsigned maxDigits = inDigits + 1;
    const uint64_t limit = uint64_t(1) << (3 * maxDigits);
    if (inValue >= limit)
        inValue = limit - 1;
    unsigned positions = inDigits;
    if (inValue >= (uint64_t(1) << (3 * inDigits)))
        positions = maxDigits;
    int pos = int(positions) - 1;
    do {
        outField[pos--] = static_cast<unsigned char>('0' + (inValue & 7));
        inValue >>= 3;
    } while (inValue != 0 && pos >= 0);
}

// Leading blanks skipped, then octal digits up to the first other byte or
// the end of the field. Reports whether any digit was seen.
uint64_t ReadOctal(const unsigned char* inField, unsigned inWidth, bool* outHasDigits = nullptr)
{
    unsigned i = 0;
    while (i < inWidth && inField[i] == ' ')
        ++i;
    uint64_t value = 0;
    const unsigned first = i;
    for (; i < inWidth && inField[i] >= '0' && inField[i] <= '7'; ++i)
        value = (value << 3) | uint64_t(inField[i] - '0');
    if (outHasDigits)
        *outHasDigits = i > first;
    return value;
}

std::string ZeroTerminated(const unsigned char* inField, unsigned inWidth)
{
    const void* nul = std::memchr(inField, 0, inWidth);
    const size_t length = nul ? size_t(static_cast<const unsigned char*>(nul) - inField) : size_t(inWidth);
    return std::string(reinterpret_cast<const char*>(inField), length);
}

void WriteOwnerName(unsigned char* outField, const char* inName)
{
    std::memset(outField, ' ', kOwnerNameWidth - 1);
    std::memcpy(outField + 1, inName, std::strlen(inName));
    outField[kOwnerNameWidth - 1] = '\0';
}

} // namespace

CKOBHeader::CKOBHeader()
{
    ClearHeader();
}

CKOBHeader::CKOBHeader(const unsigned char* inBlock)
{
    std::memcpy(mData.data(), inBlock, kBlockSize);
}

void CKOBHeader::ClearHeader()
{
    mData.fill(0);
    unsigned char* d = mData.data();
    FillNumericField(d + kModeOffset, kShortDigits);
    WriteOctal(d + kUidOffset, kShortDigits, 0);
    WriteOctal(d + kGidOffset, kShortDigits, 0);
    FillNumericField(d + kSizeOffset, kLongDigits);
    FillNumericField(d + kMTimeOffset, kLongDigits);
    WriteOctal(d + kCheckSumOffset, kShortDigits, 0);
    d[kTypeFlagOffset] = '0';
    std::memcpy(d + kMagicOffset, "ustar", 6);
    WriteOwnerName(d + kUNameOffset, "KX-1600");
    WriteOwnerName(d + kGNameOffset, "KORVID");
}

const char* CKOBHeader::GetRawData() const
{
    return reinterpret_cast<const char*>(mData.data());
}

std::string CKOBHeader::GetFilePath() const
{
    // Only ustar headers have a prefix; in GNU headers (and old ones without
    // magic) those bytes are other fields.
    std::string path;
    if (std::memcmp(mData.data() + kMagicOffset, "ustar", 6) == 0)
        path = ZeroTerminated(mData.data() + kPrefixOffset, kPrefixWidth);
    if (!path.empty())
        path += '/';
    path += ZeroTerminated(mData.data() + kNameOffset, kMaxFilePath);
    return path;
}

std::string CKOBHeader::GetLinkName() const
{
    return ZeroTerminated(mData.data() + kLinkNameOffset, kLinkNameWidth);
}

unsigned CKOBHeader::GetFileSize() const
{
    // The field may hold eleven digits; no real member comes near 4 GiB, so a
    // larger number only has to stay a large number.
    const uint64_t size = ReadOctal(mData.data() + kSizeOffset, 12);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(size);
}

bool CKOBHeader::IsFolder() const
{
    if (mData[kTypeFlagOffset] == '5')
        return true;
    const std::string path = GetFilePath();
    return !path.empty() && path.back() == '/';
}

void CKOBHeader::WriteFilePath(const std::string& inPath)
{
    if (inPath.size() > kMaxFilePath)
        return;
    std::memset(mData.data() + kNameOffset, 0, kMaxFilePath);
    std::memcpy(mData.data() + kNameOffset, inPath.data(), inPath.size());
}

bool CKOBHeader::WriteSplitFilePath(const std::string& inPath)
{
    if (inPath.size() <= kMaxFilePath) {
        WriteFilePath(inPath);
        ClearPrefix();
        return true;
    }
    // The shortest prefix that leaves a name short enough, as tar splits.
    for (size_t slash = inPath.find('/'); slash != std::string::npos && slash <= kPrefixWidth;
         slash = inPath.find('/', slash + 1)) {
        const size_t nameLength = inPath.size() - slash - 1;
        if (slash == 0 || nameLength == 0 || nameLength > kMaxFilePath)
            continue;
        WriteFilePath(inPath.substr(slash + 1));
        ClearPrefix();
        std::memcpy(mData.data() + kPrefixOffset, inPath.data(), slash);
        return true;
    }
    return false;
}

void CKOBHeader::WriteFileSize(unsigned inSize)
{
    WriteOctal(mData.data() + kSizeOffset, kLongDigits, inSize);
}

void CKOBHeader::WriteMTime(long inSeconds)
{
    WriteOctal(mData.data() + kMTimeOffset, kLongDigits, inSeconds < 0 ? 0 : uint64_t(inSeconds));
}

void CKOBHeader::WriteAttribute(unsigned char inAttribute)
{
    unsigned mode;
    if (inAttribute == 0xFF)
        mode = 0444;
    else if (inAttribute & 0x02)
        mode = (inAttribute & 0x01) ? 0555 : 0777;
    else
        mode = (inAttribute & 0x01) ? 0444 : 0666;
    WriteOctal(mData.data() + kModeOffset, kShortDigits, mode);
}

void CKOBHeader::WriteMode(unsigned inMode)
{
    WriteOctal(mData.data() + kModeOffset, kShortDigits, inMode & 07777);
}

void CKOBHeader::WriteTypeFlag(char inType)
{
    mData[kTypeFlagOffset] = static_cast<unsigned char>(inType);
}

void CKOBHeader::ClearPrefix()
{
    std::memset(mData.data() + kPrefixOffset, 0, kPrefixWidth);
}

int CKOBHeader::SignedSum() const
{
    int sum = 0;
    for (unsigned i = 0; i < kBlockSize; ++i) {
        if (i >= kCheckSumOffset && i < kCheckSumOffset + kCheckSumWidth)
            sum += ' ';
        else
            sum += static_cast<signed char>(mData[i]);
    }
    return sum;
}

int CKOBHeader::ComputeCheckSum() const
{
    // A header full of bytes of 0x80 and above can sum below zero, which the
    // field cannot show; writer and reader agree on the sum modulo the field.
    const int sum = SignedSum();
    return ((sum % kCheckSumModulus) + kCheckSumModulus) % kCheckSumModulus;
}

void CKOBHeader::WriteCheckSum()
{
    WriteOctal(mData.data() + kCheckSumOffset, kShortDigits, uint64_t(ComputeCheckSum()));
}

bool CKOBHeader::IsLegal() const
{
    bool hasDigits = false;
    const uint64_t stored = ReadOctal(mData.data() + kCheckSumOffset, kCheckSumWidth, &hasDigits);
    return hasDigits && stored == uint64_t(ComputeCheckSum());
}

unsigned long CKOBHeader::DataBlocks(unsigned long inSize)
{
    return inSize / kBlockSize + (inSize % kBlockSize != 0 ? 1 : 0);
}
