/*
 * Builds and reads the ustar members of the simulated card. Header fills one 512-byte block field
 * by field, with octal numbers and a signed checksum. MemberHeader and Member put an item of a
 * project behind such a block, BackupOrder picks the items of a full backup, and Archive joins
 * their members padded to whole blocks and adds two zero blocks. Parse goes the other way, walking
 * a stream block by block and accepting either checksum form. No state is kept; each function
 * works only on its arguments.
 */
#include "SimulatedCardArchive.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace NKDATest {

const char* const CSimulatedCardArchive::kBankFolder = "bank001";

namespace {

const size_t kBlock = 512;
const size_t kNameField = 100;
const size_t kPrefixField = 155;
// The checksum field's 8 bytes start here; Sums counts them as blanks whether or not they are
// filled in yet.
const size_t kChecksumAt = 148;
const char* const kConsoleFolderBase = "KORVID_";
const uint8_t kFileType = '0';
const uint8_t kFolderType = '5';

// Octal, right-aligned with leading blanks, then a blank and a NUL, as the
// console writes its fields. A value too long for that loses the blank.
void WriteOctal(tBytes& ioBlock, size_t inAt, size_t inWidth, uint64_t inValue)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + (inValue & 7)));
        inValue >>= 3;
    } while (inValue != 0);
    // Width 8 and 0666 give digits "666", which fit the 6 places, so the field is "   666", a
    // blank and a NUL. Seven digits lose the blank. More than seven lose their leading digits,
    // since the erase below cuts from the front.
    const bool blank = digits.size() <= inWidth - 2;
    const size_t positions = blank ? inWidth - 2 : inWidth - 1;
    if (digits.size() > positions)
        digits.erase(0, digits.size() - positions);
    std::string field(positions - digits.size(), ' ');
    field += digits;
    if (blank)
        field += ' ';
    std::copy(field.begin(), field.end(), ioBlock.begin() + static_cast<std::ptrdiff_t>(inAt));
    ioBlock[inAt + inWidth - 1] = 0;
}

// Digits after any leading blanks, up to the first other byte; -1 when there
// is none.
int64_t ReadOctal(const uint8_t* inField, size_t inWidth)
{
    size_t at = 0;
    while (at < inWidth && inField[at] == ' ')
        ++at;
    // A field of blanks only, or one starting with any byte other than an octal digit, counts as
    // empty. Digits stop at the first blank or NUL, so a value ended either way reads the same.
    if (at == inWidth || inField[at] < '0' || inField[at] > '7')
        return -1;
    int64_t value = 0;
    for (; at < inWidth && inField[at] >= '0' && inField[at] <= '7'; ++at)
        value = value * 8 + (inField[at] - '0');
    return value;
}

void WriteText(tBytes& ioBlock, size_t inAt, const std::string& inText)
{
    std::copy(inText.begin(), inText.end(), ioBlock.begin() + static_cast<std::ptrdiff_t>(inAt));
}

// A blank, the text, blanks through the field's last byte but one, a NUL.
void WriteOwner(tBytes& ioBlock, size_t inAt, const std::string& inText)
{
    // The owner field is 32 bytes, so text over 30 characters is cut to keep the leading blank and
    // the final NUL in place.
    std::fill(ioBlock.begin() + static_cast<std::ptrdiff_t>(inAt),
              ioBlock.begin() + static_cast<std::ptrdiff_t>(inAt + 31), ' ');
    WriteText(ioBlock, inAt + 1, inText.substr(0, 30));
    ioBlock[inAt + 31] = 0;
}

std::string ReadText(const uint8_t* inField, size_t inWidth)
{
    // Stops at the first NUL; a field filled to its full width has none and is taken whole.
    const uint8_t* end = std::find(inField, inField + inWidth, 0);
    return std::string(inField, end);
}

// The sum of the bytes as signed values, the checksum field counted as
// blanks; and the unsigned sum of the standard, which other writers use.
void Sums(const uint8_t* inBlock, int64_t& outSigned, int64_t& outUnsigned)
{
    outSigned = 0;
    outUnsigned = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        // The blanked field adds 8 × 32 = 256 to both sums. The two sums differ only when some
        // byte is 128 or above.
        const uint8_t byte = i >= kChecksumAt && i < kChecksumAt + 8 ? ' ' : inBlock[i];
        outSigned += static_cast<int8_t>(byte);
        outUnsigned += byte;
    }
}

bool IsProjectFile(const stCardItem& inItem)
{
    const std::string name = inItem.Name();
    // Only a file directly in the project folder counts, and its name must be longer than the
    // suffix, so "Audio/x.prj" and a file named just ".prj" do not.
    return !inItem.mFolder && inItem.Parent().empty() && name.size() > 4 &&
           (name.compare(name.size() - 4, 4, ".prj") == 0 || name.compare(name.size() - 4, 4, ".PRJ") == 0);
}

} // namespace

std::string CSimulatedCardArchive::ConsoleFolder(uint8_t inModelCode)
{
    // Model code 7 picks the second folder; every other code, 0 included, picks the first.
    return std::string(kConsoleFolderBase) + (inModelCode == 7 ? "KX-2400" : "KX-1600");
}

std::string CSimulatedCardArchive::MemberPath(const std::string& inConsoleFolder, const std::string& inProject,
                                              const std::string& inItem)
{
    std::string path = inConsoleFolder + "/" + kBankFolder + "/" + inProject;
    if (!inItem.empty())
        path += "/" + inItem;
    return path;
}

tBytes CSimulatedCardArchive::Header(const std::string& inPath, bool inFolder, uint32_t inSize, int64_t inTime,
                                     const std::string& inConsoleFolder, bool inFoldersAsFiles)
{
    tBytes block(kBlock, 0);
    // A folder gets its trailing '/' before any split, so that '/' counts toward the 100-byte name
    // field.
    const std::string path = inFolder ? inPath + "/" : inPath;
    std::string prefix;
    std::string name = path;
    if (name.size() > kNameField) {
        // The shortest prefix that leaves a name short enough.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            // When no slash qualifies, the prefix stays empty and the name written below is the
            // path cut to its first 100 characters.
            if (slash + 1 < path.size() && path.size() - slash - 1 <= kNameField && slash <= kPrefixField) {
                prefix = path.substr(0, slash);
                name = path.substr(slash + 1);
                break;
            }
        }
    }
    WriteText(block, 0, name.substr(0, kNameField));
    // Folders and files differ in mode, size and type only. A folder's size is written as 0, and a
    // time before the epoch is written as 0.
    WriteOctal(block, 100, 8, inFolder ? 0777 : 0666);
    WriteOctal(block, 108, 8, 0);
    WriteOctal(block, 116, 8, 0);
    WriteOctal(block, 124, 12, inFolder ? 0 : inSize);
    WriteOctal(block, 136, 12, static_cast<uint64_t>(std::max<int64_t>(inTime, 0)));
    // inFoldersAsFiles changes only the type flag; the path keeps its '/' ending, which is how
    // Parse still sees a folder.
    block[156] = inFolder && !inFoldersAsFiles ? kFolderType : kFileType;
    WriteText(block, 257, "ustar");
    const size_t base = std::strlen(kConsoleFolderBase);
    // The owner name is the console folder without its base, or the whole folder when it is no
    // longer than the base.
    WriteOwner(block, 265, inConsoleFolder.size() > base ? inConsoleFolder.substr(base) : inConsoleFolder);
    WriteOwner(block, 297, "KORVID");
    WriteText(block, 345, prefix);

    int64_t signedSum = 0;
    int64_t unsignedSum = 0;
    Sums(block.data(), signedSum, unsignedSum);
    // The block is summed while the checksum field is still zero, but Sums counts that field as
    // blanks, so the stored value matches what Parse computes from the finished block.
    WriteOctal(block, kChecksumAt, 8, static_cast<uint64_t>(signedSum));
    return block;
}

tBytes CSimulatedCardArchive::MemberHeader(const std::string& inConsoleFolder, const stCardProject& inProject,
                                           const std::string& inItem, bool inFoldersAsFiles)
{
    const std::string path = MemberPath(inConsoleFolder, inProject.mName, inItem);
    if (inItem.empty())
        return Header(path, true, 0, inProject.mDate.ToEpoch(), inConsoleFolder, inFoldersAsFiles);
    const stCardItem* item = inProject.Find(inItem);
    if (!item)
        return tBytes();
    return Header(path, item->mFolder, static_cast<uint32_t>(item->mData.size()), item->mDate.ToEpoch(),
                  inConsoleFolder, inFoldersAsFiles);
}

tBytes CSimulatedCardArchive::Member(const std::string& inConsoleFolder, const stCardProject& inProject,
                                     const std::string& inItem, bool inFoldersAsFiles)
{
    tBytes member = MemberHeader(inConsoleFolder, inProject, inItem, inFoldersAsFiles);
    // Only a found item adds data. For a missing item the header is already empty, so the member
    // is empty too.
    const stCardItem* item = inItem.empty() ? nullptr : inProject.Find(inItem);
    if (item)
        member.insert(member.end(), item->mData.begin(), item->mData.end());
    return member;
}

std::vector<std::string> CSimulatedCardArchive::BackupOrder(const stCardProject& inProject)
{
    // Folders form a queue, so every item of one level comes before any item of the next. A
    // typical project gives "", memo.txt, Audio, Audio/Take 1.wav, Audio/Take 2.wav, then
    // <name>.prj.
    std::vector<std::string> order(1, std::string());
    std::vector<std::string> projectFiles;
    std::deque<std::string> folders(1, std::string());
    while (!folders.empty()) {
        const std::string folder = folders.front();
        folders.pop_front();
        for (const stCardItem* item : inProject.Children(folder)) {
            if (IsProjectFile(*item)) {
                projectFiles.push_back(item->mPath);
                continue;
            }
            order.push_back(item->mPath);
            if (item->mFolder)
                folders.push_back(item->mPath);
        }
    }
    order.insert(order.end(), projectFiles.begin(), projectFiles.end());
    return order;
}

tBytes CSimulatedCardArchive::Archive(const std::string& inConsoleFolder, const stCardProject& inProject,
                                      bool inFoldersAsFiles)
{
    tBytes archive;
    for (const std::string& item : BackupOrder(inProject)) {
        const tBytes member = Member(inConsoleFolder, inProject, item, inFoldersAsFiles);
        archive.insert(archive.end(), member.begin(), member.end());
        // Pads each member to whole blocks: Audio/Take 1.wav's 512 + 1000 bytes become 1536.
        archive.resize((archive.size() + kBlock - 1) / kBlock * kBlock, 0);
    }
    archive.resize(archive.size() + 2 * kBlock, 0);
    return archive;
}

bool CSimulatedCardArchive::Parse(const tBytes& inStream, std::vector<stMember>& outMembers, std::string& outError)
{
    outMembers.clear();
    size_t at = 0;
    while (at < inStream.size()) {
        // Trailing bytes short of a block are accepted only when all of them are zero.
        if (inStream.size() - at < kBlock) {
            if (std::all_of(inStream.begin() + static_cast<std::ptrdiff_t>(at), inStream.end(),
                            [](uint8_t byte) { return byte == 0; }))
                return true;
            outError = "a piece of a block after the last member";
            return false;
        }
        const uint8_t* block = inStream.data() + at;
        if (std::all_of(block, block + kBlock, [](uint8_t byte) { return byte == 0; }))
            return true;

        int64_t signedSum = 0;
        int64_t unsignedSum = 0;
        Sums(block, signedSum, unsignedSum);
        const int64_t stored = ReadOctal(block + kChecksumAt, 8);
        // Either sum is accepted, so headers from this console's writer and from standard writers
        // both read.
        if (stored != signedSum && stored != unsignedSum) {
            outError = "header checksum wrong at byte " + std::to_string(at);
            return false;
        }
        const int64_t size = ReadOctal(block + 124, 12);
        if (size < 0) {
            outError = "no size at byte " + std::to_string(at);
            return false;
        }

        stMember member;
        member.mPath = ReadText(block, kNameField);
        // The prefix field is read only from headers that carry the ustar magic; other headers
        // keep the name alone.
        if (std::memcmp(block + 257, "ustar", 5) == 0) {
            const std::string prefix = ReadText(block + 345, kPrefixField);
            if (!prefix.empty())
                member.mPath = prefix + "/" + member.mPath;
        }
        const uint8_t type = block[156];
        member.mType = static_cast<char>(type);
        member.mSize = size;
        // A file header whose path ends with '/' is a folder too.
        member.mFolder = type == kFolderType || (!member.mPath.empty() && member.mPath.back() == '/');
        // Besides '0', a NUL type flag is taken as a plain file; any other type that is not a
        // folder fails the whole parse.
        if (!member.mFolder && type != kFileType && type != 0) {
            outError = "member of type '" + std::string(1, static_cast<char>(type)) + "': " + member.mPath;
            return false;
        }
        member.mTime = std::max<int64_t>(ReadOctal(block + 136, 12), 0);
        at += kBlock;

        const size_t length = member.mFolder ? 0 : static_cast<size_t>(size);
        if (inStream.size() - at < length) {
            outError = "data of " + member.mPath + " cut short";
            return false;
        }
        member.mData.assign(inStream.begin() + static_cast<std::ptrdiff_t>(at),
                            inStream.begin() + static_cast<std::ptrdiff_t>(at + length));
        // Skips the data rounded up to whole blocks, but never past the stream's end, which is how
        // a last member without padding is still accepted.
        at = std::min(inStream.size(), at + (length + kBlock - 1) / kBlock * kBlock);
        outMembers.push_back(member);
    }
    return true;
}

} // namespace NKDATest
