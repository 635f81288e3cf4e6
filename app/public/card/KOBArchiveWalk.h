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

// The one walk over the members of a project archive, with tar's rules:
// - two zero blocks end the archive; nothing after them is a member. A
//   single zero block followed by a header (older writers left one after a
//   member) is passed over.
// - GNU long names and long link names ('L', 'K') and pax records ('x')
//   give the next member its paths; global pax records ('g') are passed
//   over. None of them is a member.
// - a header with GNU magic has no prefix field.
// - a damaged block (not zero, wrong checksum) before the end, a member cut
//   short by the end of the file, or a kind of member that does not follow
//   the simple layout (sparse, multi-volume, volume label) stops the walk
//   with that fault.
// The walk starts at the device's offset 0 and moves it freely.
class CKOBArchiveWalk
{
public:
    enum tStep { kStep_Member, kStep_End, kStep_Damaged, kStep_CutShort, kStep_Unsupported, kStep_ReadError };

    struct stMember {
        std::string mPath; // as tar reads it
        std::string mLinkPath;
        qint64 mStart = 0;    // its first block: an extended record, or its header
        qint64 mHeaderAt = 0; // its own header block
        unsigned long mSize = 0;
        char mType = '0';
        bool mFolder = false;
        // Its own header alone gives mPath and mLinkPath: a reader that knows
        // plain ustar only reads the same member.
        bool mPlain = true;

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
    // Single zero blocks passed over between members.
    unsigned SpareZeroBlocks() const { return mSpareZeroBlocks; }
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
    bool ReadData(qint64 inAt, unsigned long inSize, std::string& outData);
    tStep Stop(tStep inStep, qint64 inAt);

    QIODevice& mDevice;
    qint64 mPos;
    qint64 mFileSize;
    bool mEndMarker;
    unsigned mSpareZeroBlocks;
    tStep mLast;
    bool mDone;
};
