#pragma once

#include "KOBHeader.h"

#include <QtGlobal>

#include <string>
#include <vector>

class QIODevice;

// A member path by the card's layout:
// [/][Master/|Slave/]<console folder>/<bank folder>/<project>[/<item>][/]
struct stKOBProjectPath {
    std::string mLead;    // "" or "/"
    std::string mCascade; // "", "Master/" or "Slave/"
    std::string mConsole;
    std::string mBank;
    std::string mProject;
    std::string mItem; // below the project folder, "" for the folder itself
    bool mTrailingSlash = false;

    // The project folder as the path spells it, without a trailing '/'.
    std::string Folder() const;
    // The path with the cascade folder dropped and the project renamed.
    std::string Renamed(const std::string& inProject) const;
    bool SameProject(const stKOBProjectPath& inOther) const;
};

// The one walk over the members of a project archive. It reads only what
// every tar reader (GNU tar, Python's tarfile, the console) reads alike, and
// stops at anything they would read otherwise, so that whatever it accepts
// lists the same members everywhere:
// - two zero blocks end the archive, and so does one zero block at the end
//   of the file; nothing after the end is a member. The file holds whole
//   blocks up to there. A zero block followed by anything else is a fault
//   (tar readers stop there, others read on), except one directly after a
//   member whose data fill its last block exactly, as earlier writers of
//   these archives left it: that one is passed over (SpareZeroBlocks).
// - GNU long names and long link names ('L', 'K') and pax records ('x')
//   give the next member its paths, at most one of each, and never a GNU
//   record and a pax record the same path. Global pax records ('g') are
//   passed over unless they set a path, a link or a size. None of them is a
//   member.
// - only a header with the ustar magic ("ustar" and a NUL) has a prefix
//   field; in any other header those bytes must be zero.
// - numeric fields hold octal digits as tar writes them, or blanks and a
//   NUL, which read 0; the checksum octal digits only.
// - a folder, link, device or fifo carries no data; a path ends with '/'
//   only for a folder (a file header of type '0' or NUL so named, without
//   data, is one too, as the console writes them); paths hold no NUL and
//   no empty part but one leading '/'.
// - a damaged block (not zero, wrong checksum) before the end, a member cut
//   short by the end of the file, and kinds the walk cannot follow (sparse,
//   multi-volume, volume label, or any it does not know) stop the walk with
//   that fault.
// The walk starts at the device's offset 0 and moves it freely.
class CKOBArchiveWalk
{
public:
    enum tStep {
        kStep_Member,
        kStep_End,
        kStep_Damaged,
        kStep_CutShort,
        kStep_Unsupported,
        // Readers of tar archives would read it otherwise (Why says how).
        kStep_Ambiguous,
        kStep_ReadError
    };
    enum tKind { kKind_File, kKind_Folder, kKind_HardLink, kKind_SymLink, kKind_Device, kKind_Fifo };

    struct stMember {
        std::string mPath; // as tar reads it
        std::string mLinkPath;
        qint64 mStart = 0;    // its first block: an extended record, or its header
        qint64 mHeaderAt = 0; // its own header block
        unsigned long mSize = 0;
        char mType = '0'; // the header's type flag
        tKind mKind = kKind_File;
        bool mFolder = false;
        // The mode's permission bits and the modification time, -1 when the
        // header holds none that the walk reads.
        long mMode = -1;
        long long mMTime = -1;
        // Its own header alone gives mPath and mLinkPath: a reader that knows
        // plain ustar only reads the same member.
        bool mPlain = true;
        // Besides: its header is in the form of the console's own archives
        // (ustar magic, a file or a folder, a size in digits, no link, and
        // nothing in a field the walk leaves unread), so it can go to the
        // console as it is.
        bool mConsoleForm = true;

        qint64 DataAt() const { return mHeaderAt + CKOBHeader::kBlockSize; }
        // Just past its last data block.
        qint64 End() const;
    };

    explicit CKOBArchiveWalk(QIODevice& ioDevice);

    tStep Next(stMember& outMember);
    // Every member up to the end; false at a fault (Why says which).
    bool All(std::vector<stMember>& outMembers);

    // After the end: where the end marker (or the file's end) begins, which
    // is where the archive's last member ends. After a fault: the offset of
    // the block at fault.
    qint64 Offset() const { return mPos; }
    // After the end: whether two zero blocks stand at Offset().
    bool HasEndMarker() const { return mEndMarker; }
    // The zero blocks passed over between members: no reader but this walk
    // reads the members after one, so such an archive is never sent as it
    // is.
    int SpareZeroBlocks() const { return mSpareZeroBlocks; }
    // The last step's fault in words, empty after a member or the end.
    std::string Why() const;

    // The path split by the card's layout; false when it does not name a
    // place in a project, or names it through an empty part, "." or "..".
    static bool SplitProjectPath(const std::string& inPath, stKOBProjectPath& outPath);
    // The project that holds every member: all paths split, all in the same
    // project. outFirst: the first member's split.
    static bool ProjectOf(const std::vector<stMember>& inMembers, stKOBProjectPath& outFirst, std::string& outWhy);

private:
    // Reads a whole block at inAt: 512, 0 at the end, what was there when
    // less, -1 on error.
    qint64 ReadAt(qint64 inAt, char* outBlock);
    // The blocks of an extended record's data, padding and all.
    bool ReadRecord(qint64 inAt, unsigned long inSize, std::string& outData);
    tStep Stop(tStep inStep, qint64 inAt, const std::string& inWhy = std::string());

    QIODevice& mDevice;
    qint64 mPos;
    qint64 mFileSize;
    bool mEndMarker;
    // The last member's data filled its last block exactly.
    bool mAfterWholeMember;
    int mSpareZeroBlocks;
    tStep mLast;
    std::string mWhy;
    bool mDone;
};
