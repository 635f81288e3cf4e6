// The archive walk against crafted headers: what every tar reader reads
// alike is read, and each way in which GNU tar, tarfile and the console part
// stops the walk with its reason.

#include "KOBArchiveWalk.h"
#include "KOBHeader.h"
#include "KOBTestMember.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <string>
#include <vector>

namespace {

constexpr int kBlock = 512;
const std::string kSong = "KORVID_KX-1600/bank001/Song";
// Two of these in a row form the end marker that kEnd spells out, while a single one is a spare
// block the cases treat separately.
const QByteArray kZeroBlock(kBlock, '\0');

using NKDATest::KOBMember;

// A folder member: typeflag '5', the path with a trailing '/', and no data. By default it is the
// project folder kSong.
QByteArray Folder(const std::string& inPath = kSong)
{
    return KOBMember(inPath + "/", QByteArray(), '5');
}

// A one-block file member inside the project folder. Its text stays under 512 bytes, so its data
// block ends in padding, which several zero-block cases depend on.
QByteArray Memo(const QByteArray& inText = "the memo")
{
    return KOBMember(kSong + "/memo.txt", inText);
}

// The end-of-archive marker: two zero blocks, 1024 bytes.
const QByteArray kEnd = kZeroBlock + kZeroBlock;

// A pax record "<length> <key>=<value>\n".
QByteArray Pax(const std::string& inKey, const std::string& inValue)
{
    // The length prefix counts its own digits, so it is found by search. For Pax("mtime", "1") the
    // body is 9 bytes; trying 10 gives 2 + 9 = 11, so 11 is tried and fits, giving "11 mtime=1\n".
    const std::string body = " " + inKey + "=" + inValue + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return QByteArray::fromStdString(std::to_string(length) + body);
}

// Overwrites a header field in place at the given byte offset. std::copy goes by the string's
// size, so embedded NULs in strings built with an explicit length are written too.
void Put(char* ioBlock, int inAt, const std::string& inBytes)
{
    std::copy(inBytes.begin(), inBytes.end(), ioBlock + inAt);
}

// One archive as bytes and what the walk is expected to make of it.
struct stWalkCase {
    const char* mName;
    QByteArray mBytes;
    // Empty: the walk reads the archive whole; otherwise part of the reason
    // it stops with.
    std::string mFault;
};

// The first group of cases must read whole; every case after the size-of-NULs case must fail. Its
// reason must contain mFault as a substring, so shorter faults match longer reasons.
TEST(KOBArchiveWalkTest, ReadsWhatEveryReaderReadsAlikeAndStopsWithTheReasonElsewhere)
{
    // 600 bytes fill one block and 88 bytes of a second, so members with this data span two blocks
    // plus padding.
    const QByteArray data600(600, 'd');
    // The offsets given to Put follow the ustar header layout: mode at 100, size at 124, checksum
    // at 148, link name at 157, magic at 257 and prefix at 345.
    const std::vector<stWalkCase> cases = {
        {"the console's form", Folder() + Memo() + kEnd, ""},
        {"the oldest form of a folder", KOBMember(kSong + "/", QByteArray(), '\0') + Memo() + kEnd, ""},
        {"one zero block at the end of the file", Folder() + Memo() + kZeroBlock, ""},
        {"another project after the end", Folder() + Memo() + kEnd + KOBMember("x/memo.txt", "x") + kEnd, ""},
        {"a global record of no consequence",
         KOBMember("pax_global_header", Pax("comment", "hi"), 'g') + Folder() + kEnd, ""},
        // A folder to GNU tar and the console, an empty file to tarfile.
        {"a folder written as a file header", KOBMember(kSong + "/", QByteArray()) + Memo() + kEnd, ""},
        {"one zero block after a member that fills its blocks",
         Folder() + kZeroBlock + KOBMember(kSong + "/a", QByteArray(kBlock, 'a')) + kZeroBlock + Memo() + kEnd, ""},
        {"two zero blocks after a member end the archive", Folder() + kEnd + Memo() + kEnd, ""},
        {"a size of blanks and a NUL",
         KOBMember(kSong + "/", QByteArray(), '5', [](char* b) { Put(b, 124, std::string(11, ' ')); }) + Memo() + kEnd,
         ""},
        {"a size of NULs",
         KOBMember(kSong + "/", QByteArray(), '5', [](char* b) { Put(b, 124, std::string(12, '\0')); }) + kEnd, ""},

        {"a folder with data", KOBMember(kSong + "/", data600, '5') + kEnd, "a folder, link, device or fifo with data"},
        {"the oldest form of a folder with data", KOBMember(kSong + "/", data600, '\0') + kEnd, "a folder with data"},
        // tarfile takes it for a file, and steps over its data.
        {"a folder written as a file header with data", KOBMember(kSong + "/", data600) + kEnd, "a folder with data"},
        {"a folder written as a contiguous file header", KOBMember(kSong + "/", QByteArray(), '7') + kEnd,
         "ends in '/' for a member that is no folder"},
        {"an empty file", QByteArray(), "the file holds no archive"},
        {"a member cut inside its padding", (Folder() + Memo()).left(2 * kBlock + 100), "the file ends inside"},
        {"a part block after one zero block", Folder() + kZeroBlock + QByteArray(100, '\0'), "the file ends inside"},
        {"a hard link with data", KOBMember(kSong + "/a", data600, '1') + kEnd, "with data"},
        {"a symbolic link with data", KOBMember(kSong + "/a", data600, '2') + kEnd, "with data"},
        {"a device with data", KOBMember(kSong + "/a", data600, '3') + kEnd, "with data"},
        {"a fifo with data", KOBMember(kSong + "/a", data600, '6') + kEnd, "with data"},
        {"a link to nothing", KOBMember(kSong + "/a", QByteArray(), '2') + kEnd, "a link to nothing"},
        {"a file path ending in '/' for a link",
         KOBMember(kSong + "/a/", QByteArray(), '2', [](char* b) { Put(b, 157, "memo.txt"); }) + kEnd,
         "ends in '/' for a member that is no folder"},
        {"an empty part", KOBMember(kSong + "//memo.txt", "m") + kEnd, "an empty part in a path"},
        {"two leading slashes", KOBMember("//" + kSong + "/memo.txt", "m") + kEnd, "an empty part in a path"},
        {"GNU magic with a prefix",
         KOBMember("memo.txt", "m", '0',
                   [](char* b) {
                       // The eight-byte GNU magic, whose two blanks and NUL make the length
                       // argument necessary. With it, the prefix field at 345 is not read as part
                       // of the path by every reader.
                       Put(b, 257, std::string("ustar  \0", 8));
                       Put(b, 345, kSong);
                   }) +
             kEnd,
         "bytes in the prefix field of a header without the ustar magic"},
        {"no magic with a prefix",
         KOBMember("memo.txt", "m", '0',
                   [](char* b) {
                       // Eight NULs leave the header with no magic at all, so bytes placed in the
                       // prefix are again ambiguous.
                       Put(b, 257, std::string(8, '\0'));
                       Put(b, 345, kSong);
                   }) +
             kEnd,
         "bytes in the prefix field"},
        {"a NUL in a pax path",
         KOBMember("././@PaxHeader",
                   Pax("path", std::string("KORVID_KX-1600/bank\0"
                                           "001/Song/memo.txt",
                                           37)),
                   'x') +
             Memo() + kEnd,
         "a NUL byte in a path"},
        {"a global record with a path",
         KOBMember("pax_global_header", Pax("path", kSong + "/memo.txt"), 'g') + Folder() + kEnd,
         "a global record that sets a path, a link or a size"},
        {"a global record with a size", KOBMember("pax_global_header", Pax("size", "5"), 'g') + Folder() + kEnd,
         "a global record that sets"},
        {"a global record among a member's records",
         KOBMember("././@LongLink", QByteArray::fromStdString(kSong + "/memo.txt"), 'L') +
             KOBMember("pax_global_header", Pax("comment", "x"), 'g') + Memo() + kEnd,
         "a global record among a member's records"},
        {"two long names", KOBMember("././@LongLink", "a", 'L') + KOBMember("././@LongLink", "b", 'L') + Memo() + kEnd,
         "two extended records for one member"},
        {"a long name and a pax path",
         KOBMember("././@LongLink", "a", 'L') + KOBMember("././@PaxHeader", Pax("path", "b"), 'x') + Memo() + kEnd,
         "two extended records for one member"},
        {"two pax records",
         KOBMember("././@PaxHeader", Pax("mtime", "1"), 'x') + KOBMember("././@PaxHeader", Pax("mtime", "2"), 'x') +
             Memo() + kEnd,
         "two extended records for one member"},
        {"bytes in a record's padding",
         [] {
             // The record is a header block plus one data block holding an 11-byte pax record.
             // Byte kBlock + 100 therefore lies in that block's padding, past the record's data.
             QByteArray record = KOBMember("././@PaxHeader", Pax("mtime", "1"), 'x');
             record[kBlock + 100] = 'p';
             return record + Memo() + kEnd;
         }(),
         "bytes after the data of an extended record"},
        {"an empty long name", KOBMember("././@LongLink", QByteArray(4, '\0'), 'L') + Memo() + kEnd,
         "an extended record with no name"},
        {"an empty pax path", KOBMember("././@PaxHeader", Pax("path", ""), 'x') + Memo() + kEnd,
         "an extended record with no name"},
        {"trailing NULs in pax records", KOBMember("././@PaxHeader", Pax("mtime", "1") + '\0', 'x') + Memo() + kEnd,
         "a damaged block"},
        {"a zero block first", kZeroBlock + Folder() + kEnd, "a zero block before the end"},
        {"a zero block after a member that does not fill its last block",
         Folder() + Memo() + kZeroBlock + Memo() + kEnd,
         "tar readers differ at byte 1536: a zero block before the end"},
        {"a zero block after a part-filled member that followed a spare one",
         Folder() + kZeroBlock + Memo() + kZeroBlock + Memo() + kEnd, "a zero block before the end"},
        {"a zero block among a member's records",
         Folder() + KOBMember("././@PaxHeader", Pax("mtime", "1"), 'x') + kZeroBlock + Memo() + kEnd,
         "a damaged block"},
        {"a size with a digit after a blank",
         KOBMember(kSong + "/memo.txt", "m", '0', [](char* b) { Put(b, 124, "         1 1"); }) + kEnd,
         "a damaged block"},
        // GNU tar takes these for damage, tarfile for 0.
        {"a size of blanks alone",
         KOBMember(kSong + "/", QByteArray(), '5', [](char* b) { Put(b, 124, std::string(12, ' ')); }) + kEnd,
         "a damaged block"},
        {"a size of a NUL and blanks",
         KOBMember(kSong + "/", QByteArray(), '5', [](char* b) { Put(b, 124, '\0' + std::string(11, ' ')); }) + kEnd,
         "a damaged block"},
        {"a mode of a NUL and blanks",
         KOBMember(kSong + "/memo.txt", "m", '0', [](char* b) { Put(b, 100, '\0' + std::string(7, ' ')); }) + kEnd,
         "a number field tar readers read otherwise"},
        {"a base-256 size",
         KOBMember(kSong + "/memo.txt", "m", '0',
                   [](char* b) { Put(b, 124, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x01", 12)); }) +
             kEnd,
         "a member of a kind that can not be read"},
        {"a mode tarfile refuses",
         KOBMember(kSong + "/memo.txt", "m", '0', [](char* b) { Put(b, 100, "  0o666"); }) + kEnd,
         "a number field tar readers read otherwise"},
        {"a checksum with a letter after it",
         [] {
             // Offset 154 lies inside the checksum field at 148–155. The sum is taken with those
             // eight bytes counted as blanks, so it still matches, and only the field's form is
             // damaged.
             QByteArray member = Memo();
             member[154] = 'x';
             return member + kEnd;
         }(),
         "a damaged block"},
        {"a header whose signed sum is below zero",
         [] {
             // Each 0x80 byte read as a signed char counts -128, so the path alone adds -12800.
             // This pulls a signed sum below zero while an unsigned sum stays positive.
             CKOBHeader header;
             header.WriteFilePath(std::string(100, '\x80'));
             header.WriteTypeFlag('5');
             header.WriteCheckSum();
             return QByteArray(header.GetRawData(), kBlock) + kEnd;
         }(),
         "a damaged block"},
        {"a kind the walk does not know", KOBMember(kSong + "/memo.txt", "m", 'D') + kEnd,
         "a member of a kind that can not be read"},
        {"a pax size other than the header's", KOBMember("././@PaxHeader", Pax("size", "9"), 'x') + Memo() + kEnd,
         "a member of a kind that can not be read"},
        {"a sparse pax member", KOBMember("././@PaxHeader", Pax("GNU.sparse.major", "1"), 'x') + Memo() + kEnd,
         "a member of a kind that can not be read"},
    };
    // SCOPED_TRACE puts the case name on any failure, so one loop reports which of the many
    // archives went wrong.
    for (const stWalkCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The copy is needed because QBuffer takes a non-const QByteArray pointer and the case is
        // const.
        QByteArray bytes = c.mBytes;
        QBuffer buffer(&bytes);
        // An ASSERT here ends the whole test, not just this case.
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        CKOBArchiveWalk walk(buffer);
        std::vector<CKOBArchiveWalk::stMember> members;
        // All fills members and returns whether the archive read to its end. On false, Why holds
        // the reason the walk stopped.
        const bool read = walk.All(members);
        if (c.mFault.empty()) {
            EXPECT_TRUE(read) << walk.Why();
        } else {
            EXPECT_FALSE(read);
            // find returns npos when mFault is absent, so this checks only that the reason
            // contains it, not that they are equal.
            EXPECT_NE(std::string::npos, walk.Why().find(c.mFault)) << walk.Why();
        }
    }
}

// What the walk reads of the members it accepts: the path each really has,
// its kind, and whether its header can go to the console as it is.
TEST(KOBArchiveWalkTest, MembersTakeTheirPathsAndKindsFromTheRecordsBeforeThem)
{
    // The path comes to 27 + 7 + 120 + 9 = 163 bytes, past the 100-byte name field, so only a pax
    // path record can carry it.
    const std::string longPath = kSong + "/Audio/" + std::string(120, 'L') + "/take.wav";
    // The long-name and pax records name the header that follows them and yield no member of their
    // own. Nine headers therefore give seven members.
    QByteArray bytes =
        Folder() +
        // Named by the record without '/', on a header named as a folder: a file.
        KOBMember("././@LongLink", QByteArray::fromStdString(kSong + "/x"), 'L') +
        KOBMember(kSong + "/x/", QByteArray()) + KOBMember("././@PaxHeader", Pax("path", longPath), 'x') +
        KOBMember("short.wav", "w") + KOBMember(kSong + "/Audio/", QByteArray(), '\0') +
        KOBMember(kSong + "/link", QByteArray(), '2', [](char* b) { Put(b, 157, "memo.txt"); }) +
        KOBMember("memo.txt", "m", '0', [](char* b) { Put(b, 345, kSong); }) +
        KOBMember(kSong + "/gnu.txt", "g", '0', [](char* b) { Put(b, 257, std::string("ustar  \0", 8)); }) + kEnd;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    CKOBArchiveWalk walk(buffer);
    std::vector<CKOBArchiveWalk::stMember> members;
    ASSERT_TRUE(walk.All(members)) << walk.Why();
    ASSERT_EQ(7u, members.size());

    // For each member in order: its full path, the kind the walk gives it, and whether its header
    // already has the form the console writes.
    const struct {
        std::string path;
        CKOBArchiveWalk::tKind kind;
        bool consoleForm;
    } expected[] = {
        {kSong + "/", CKOBArchiveWalk::kKind_Folder, true},
        {kSong + "/x", CKOBArchiveWalk::kKind_File, false},
        {longPath, CKOBArchiveWalk::kKind_File, false},
        {kSong + "/Audio/", CKOBArchiveWalk::kKind_Folder, false},
        {kSong + "/link", CKOBArchiveWalk::kKind_SymLink, false},
        {kSong + "/memo.txt", CKOBArchiveWalk::kKind_File, true},
        {kSong + "/gnu.txt", CKOBArchiveWalk::kKind_File, false},
    };
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].path, members[i].mPath);
        EXPECT_EQ(expected[i].kind, members[i].mKind);
        // mFolder must agree with a folder kind for every member, including the folder with a NUL
        // typeflag.
        EXPECT_EQ(expected[i].kind == CKOBArchiveWalk::kKind_Folder, members[i].mFolder);
        EXPECT_EQ(expected[i].consoleForm, members[i].mConsoleForm);
    }
    // The link target comes from the link name field written at offset 157.
    EXPECT_EQ("memo.txt", members[4].mLinkPath);
    // The test sets neither mode nor mtime on the prefix member, so these expectations rest on
    // what KOBMember writes when nothing is set.
    EXPECT_EQ(0666, members[5].mMode);
    EXPECT_EQ(1234567, members[5].mMTime);
    // The archive ends in two zero blocks, and no zero block appears before them.
    EXPECT_TRUE(walk.HasEndMarker());

    EXPECT_EQ(0, walk.SpareZeroBlocks());

    // The members checked above, all under kSong, must make up one project.
    stKOBProjectPath project;
    std::string why;
    EXPECT_TRUE(CKOBArchiveWalk::ProjectOf(members, project, why)) << why;

    // The forms earlier writers and the console leave: a folder as a file
    // header, a spare zero block, a size of blanks. Each member starts at its
    // own header, so the spare block belongs to none.
    bytes = KOBMember(kSong + "/", QByteArray()) + kZeroBlock +
            KOBMember(kSong + "/Audio/", QByteArray(), '5', [](char* b) { Put(b, 124, std::string(11, ' ')); }) +
            Memo() + kEnd;
    QBuffer forms(&bytes);
    ASSERT_TRUE(forms.open(QIODevice::ReadOnly));
    CKOBArchiveWalk walkForms(forms);
    // members is reused, and the size check of 3 expects All to leave only this walk's members in
    // it.
    ASSERT_TRUE(walkForms.All(members)) << walkForms.Why();
    ASSERT_EQ(3u, members.size());
    EXPECT_EQ(CKOBArchiveWalk::kKind_Folder, members[0].mKind);
    EXPECT_TRUE(members[0].mFolder);
    // The kind comes from the trailing '/' while mType keeps the header's own typeflag.
    EXPECT_EQ('0', members[0].mType);
    EXPECT_TRUE(members[0].mConsoleForm);
    EXPECT_EQ(2 * kBlock, members[1].mStart);
    EXPECT_TRUE(members[1].mFolder);
    // A size field of eleven blanks and a NUL reads as zero.
    EXPECT_EQ(0u, members[1].mSize);
    // Its size goes as digits.
    EXPECT_FALSE(members[1].mConsoleForm);
    EXPECT_EQ(3 * kBlock, members[2].mStart);
    // The one zero block between the first two members is counted as spare and given to no member.
    EXPECT_EQ(1, walkForms.SpareZeroBlocks());
    EXPECT_TRUE(CKOBArchiveWalk::ProjectOf(members, project, why)) << why;

    // The project's folder named by a long name without '/' on a header
    // named as a folder: a file, where the project's folder would be.
    bytes = KOBMember("././@LongLink", QByteArray::fromStdString(kSong), 'L') + KOBMember(kSong + "/", QByteArray()) +
            Memo() + kEnd;
    QBuffer again(&bytes);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    CKOBArchiveWalk walkAgain(again);
    ASSERT_TRUE(walkAgain.All(members)) << walkAgain.Why();
    EXPECT_EQ(kSong, members[0].mPath);
    EXPECT_FALSE(members[0].mFolder);
    // The file stands where the project folder would be, so no project is found. why gives the
    // exact reason with the path.
    EXPECT_FALSE(CKOBArchiveWalk::ProjectOf(members, project, why));
    EXPECT_EQ("a member lies outside a project: " + kSong, why);
}

} // namespace
