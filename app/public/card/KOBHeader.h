#pragma once

#include <array>
#include <string>

// One 512-byte member header of a project archive (a ustar archive). The
// checksum is the console's: header bytes summed as signed 8-bit values.
class CKOBHeader
{
public:
    static constexpr unsigned kBlockSize = 512;
    // The name field's width: longer paths are not written.
    static constexpr unsigned kMaxFilePath = 100;

    // All zero, then the default fields.
    CKOBHeader();
    // A copy of kBlockSize given bytes, unchanged.
    explicit CKOBHeader(const unsigned char* inBlock);

    const char* GetRawData() const;
    // The prefix, "/" when the prefix is not empty, then the name. Headers
    // without the ustar magic (GNU ones, "ustar  ") have no prefix.
    std::string GetFilePath() const;
    // The link name field, up to its first zero byte.
    std::string GetLinkName() const;
    unsigned GetFileSize() const;
    // A folder member: type '5', or a path that ends with '/' as older
    // writers mark folders.
    bool IsFolder() const;

    // Ignored for a path of more than kMaxFilePath characters.
    void WriteFilePath(const std::string& inPath);
    // Empties the prefix field, so that the name field alone is the path.
    void ClearPrefix();
    void WriteFileSize(unsigned inSize);
    void WriteMTime(long inSeconds);
    // The mode from a card file's attribute byte.
    void WriteAttribute(unsigned char inAttribute);
    // '0' a file, '5' a folder.
    void WriteTypeFlag(char inType);
    void WriteCheckSum();
    bool IsLegal() const;

    void ClearHeader();

    // Number of data blocks a member of that size occupies.
    static unsigned long DataBlocks(unsigned long inSize);

private:
    int ComputeCheckSum() const;

    std::array<unsigned char, kBlockSize> mData;
};
