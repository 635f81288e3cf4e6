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
    static constexpr unsigned kMaxPrefix = 155;

    // Where the fields stand in the block. Numbers fill fields of eight
    // (mode, ids, checksum, device numbers) or twelve bytes (size, mtime).
    static constexpr unsigned kNameOffset = 0;
    static constexpr unsigned kModeOffset = 100;
    static constexpr unsigned kUidOffset = 108;
    static constexpr unsigned kGidOffset = 116;
    static constexpr unsigned kSizeOffset = 124;
    static constexpr unsigned kMTimeOffset = 136;
    static constexpr unsigned kCheckSumOffset = 148;
    static constexpr unsigned kTypeFlagOffset = 156;
    static constexpr unsigned kLinkNameOffset = 157;
    static constexpr unsigned kLinkNameWidth = 100;
    static constexpr unsigned kMagicOffset = 257;
    static constexpr unsigned kUNameOffset = 265;
    static constexpr unsigned kGNameOffset = 297;
    static constexpr unsigned kOwnerNameWidth = 32;
    static constexpr unsigned kDevMajorOffset = 329;
    static constexpr unsigned kDevMinorOffset = 337;
    static constexpr unsigned kPrefixOffset = 345;
    static constexpr unsigned kShortNumberWidth = 8;
    static constexpr unsigned kLongNumberWidth = 12;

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
    // The path in the name field, or, when longer, split at a '/' into the
    // prefix and the name fields as ustar readers join them again. False,
    // and the header unchanged, when no split fits.
    bool WriteSplitFilePath(const std::string& inPath);
    // Empties the prefix field, so that the name field alone is the path.
    void ClearPrefix();
    void WriteFileSize(unsigned inSize);
    void WriteMTime(long inSeconds);
    // The mode from a card file's attribute byte.
    void WriteAttribute(unsigned char inAttribute);
    // The permission bits as they are.
    void WriteMode(unsigned inMode);
    // '0' a file, '5' a folder.
    void WriteTypeFlag(char inType);
    void WriteCheckSum();
    bool IsLegal() const;
    // The bytes summed as signed 8-bit values, the checksum field counted as
    // blanks: the number tar readers compare the checksum field with. It
    // can be below zero, which no checksum field matches.
    int SignedSum() const;

    void ClearHeader();

    // Number of data blocks a member of that size occupies.
    static unsigned long DataBlocks(unsigned long inSize);

private:
    int ComputeCheckSum() const;

    std::array<unsigned char, kBlockSize> mData;
};
