#pragma once

#include "SimulatedCardModel.h"

#include <string>
#include <vector>

namespace NKDATest {

// The ustar members a simulated console sends and takes: a 512-byte header
// block, then the bytes. The console sends a member unpadded; an archive as
// the host stores it pads each member to whole blocks and ends with two zero
// blocks. Member paths name the console folder, the bank and the project,
// without a leading '/', and folders end with '/'. A folder's header is of
// type '5', or with inFoldersAsFiles of type '0' as a file's, as some
// consoles write them.
class CSimulatedCardArchive
{
public:
    struct stMember {
        std::string mPath; // as stored: prefix, '/', name
        bool mFolder = false;
        char mType = '0';  // the header's type flag
        int64_t mSize = 0; // the header's size field; a folder has no data whatever it says
        tBytes mData;
        int64_t mTime = 0;
    };

    static const char* const kBankFolder; // "bank001"

    // "KORVID_KX-1600" or "KORVID_KX-2400" by the console's model code.
    static std::string ConsoleFolder(uint8_t inModelCode);
    // "<console folder>/bank001/<project>[/<item>]", without a leading '/'.
    static std::string MemberPath(const std::string& inConsoleFolder, const std::string& inProject,
                                  const std::string& inItem);

    // One header block. Paths over 100 characters are cut into prefix and
    // name at a '/'.
    static tBytes Header(const std::string& inPath, bool inFolder, uint32_t inSize, int64_t inTime,
                         const std::string& inConsoleFolder, bool inFoldersAsFiles = false);
    // The member of one item of the project, "" for the project folder
    // itself: header and bytes, unpadded. Empty when there is no such item.
    static tBytes Member(const std::string& inConsoleFolder, const stCardProject& inProject, const std::string& inItem,
                         bool inFoldersAsFiles = false);
    // The member's header block only; empty when there is no such item.
    static tBytes MemberHeader(const std::string& inConsoleFolder, const stCardProject& inProject,
                               const std::string& inItem, bool inFoldersAsFiles = false);
    // The items in the order a backup asks for them: the project folder
    // (""), then each folder's contents as listed, folder after folder
    // breadth first, and the project's top-level ".prj" files last.
    static std::vector<std::string> BackupOrder(const stCardProject& inProject);
    // The archive a complete backup of the project writes.
    static tBytes Archive(const std::string& inConsoleFolder, const stCardProject& inProject,
                          bool inFoldersAsFiles = false);

    // Reads members up to two zero blocks or the end of the stream; the last
    // member's padding may be missing. False, with a reason, for a header
    // whose checksum or fields are wrong, or data cut short.
    static bool Parse(const tBytes& inStream, std::vector<stMember>& outMembers, std::string& outError);
};

} // namespace NKDATest
