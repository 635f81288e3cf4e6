/*
 * Checks that CProjectEntry turns the console's dirlist XML, fed in fragments, into a flat list of
 * paths, each with a folder flag and a transfer size. Item and Head build listing elements. Feed
 * cuts a listing into fixed-size pieces and runs AddString, XMLCompleted and CleanString in that
 * order. Paths renders each entry with a trailing slash for folders. Entries pile up across
 * listings until Clear, and PushProjectEntry appends the top-level project files that were kept
 * aside.
 */
#include "ProjectEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The project folder that every listing is resolved against. A head naming this folder itself
// yields the root entry "kRoot/", while a sub-folder head such as Head(kRoot, "Audio") adds no
// entry of its own.
const std::string kRoot = "/KORVID_KX-1600/bank001/Song";

// Builds one listing element. inWrapper "file" or "directory" sets the entry's folder flag, and
// inSize is the byte count that GetNthTransferSize adds 512 to.
std::string Item(const char* inWrapper, const std::string& inName, const std::string& inSize)
{
    return std::string("<") + inWrapper + "><name>" + inName + "</name><date>2007/03/05 09:07:00</date><size>" +
           inSize + "</size></" + inWrapper + ">";
}

// Opens a dirlist for folder inName inside inDir; the caller appends items and the closing
// </dirlist>.
std::string Head(const std::string& inDir, const std::string& inName)
{
    return "<dirlist><dir>" + inDir + "</dir><name>" + inName + "</name><date>2007/03/05 09:07:00</date><size>0</size>";
}

// Hands the text over in pieces of inPiece bytes, as the console's fragments do.
void Feed(CProjectEntry& ioEntry, const std::string& inXml, size_t inPiece)
{
    // The last piece may be shorter because substr clamps at the end: a 7-byte step over a 20-byte
    // text sends 7, 7 and 6 bytes.
    for (size_t at = 0; at < inXml.size(); at += inPiece)
        ioEntry.AddString(inXml.substr(at, inPiece));
    // CleanString empties the gathered text after parsing so the next listing does not start with
    // this one's bytes; the parsed entries stay until Clear.
    ioEntry.XMLCompleted();
    ioEntry.CleanString();
}

std::vector<std::string> Paths(const CProjectEntry& inEntry)
{
    std::vector<std::string> paths;
    for (int i = 0; i < inEntry.NumOfEntry(); ++i)
        paths.push_back(inEntry.GetNthPathName(i) + (inEntry.IsDirectory(i) ? "/" : ""));
    return paths;
}

class ProjectEntryTest : public ::testing::Test
{
protected:
    void SetUp() override { mEntry.SetRootPath(kRoot); }

    CProjectEntry mEntry;
};

TEST_F(ProjectEntryTest, ProjectFolderThenSubFolderListingsGiveFullPathsWithTheProjectFileLast)
{
    const std::string top = Head("/KORVID_KX-1600/bank001", "Song") + Item("file", "Song.prj", "300") +
                            Item("file", "memo.txt", "12") + Item("directory", "Audio", "0") +
                            Item("file", "mix.wav", "1024") + "</dirlist>";
    // Every piece size, from one byte to the whole text, must give the same list; Clear at the top
    // of each round keeps rounds from adding to each other.
    for (size_t piece : {size_t(1), size_t(7), size_t(200), top.size()}) {
        SCOPED_TRACE(piece);
        mEntry.Clear();
        Feed(mEntry, top, piece);
        // The Audio listing's entries follow mix.wav. Old.prj is a folder and Take.prj is not at
        // the top level, so both stay where they were listed.
        Feed(mEntry,
             Head(kRoot, "Audio") + Item("file", "Take 1.wav", "5") + Item("directory", "Old.prj", "0") +
                 Item("file", "Take.prj", "9") + "</dirlist>",
             piece);
        // Song.prj was held back while the top listing was read, and this push puts it last.
        mEntry.PushProjectEntry();
        EXPECT_EQ(Paths(mEntry),
                  (std::vector<std::string>{kRoot + "/", kRoot + "/memo.txt", kRoot + "/Audio/", kRoot + "/mix.wav",
                                            kRoot + "/Audio/Take 1.wav", kRoot + "/Audio/Old.prj/",
                                            kRoot + "/Audio/Take.prj", kRoot + "/Song.prj"}));
    }
    // Transfer size is the listed size plus 512: the root's 0 gives 512, mix.wav's 1024 gives 1536
    // and Song.prj's 300 gives 812.
    EXPECT_EQ(mEntry.GetNthTransferSize(0), 512u);
    EXPECT_EQ(mEntry.GetNthTransferSize(3), 1536u);
    EXPECT_EQ(mEntry.GetNthTransferSize(7), 812u);
}

TEST_F(ProjectEntryTest, EveryTopLevelProjectFileMovesToTheEndAndNoneIsCarriedIntoTheNextProject)
{
    Feed(mEntry,
         Head("/KORVID_KX-1600/bank001", "Song") + Item("file", "A.prj", "1") + Item("file", "memo.txt", "2") +
             Item("file", "B.PRJ", "3") + Item("file", ".prj", "4") + Item("directory", "x.prj", "0") + "</dirlist>",
         50);
    mEntry.PushProjectEntry();
    // A.prj and B.PRJ move to the end in listing order, so the extension match ignores case; a
    // bare ".prj" and the folder x.prj stay in place.
    EXPECT_EQ(Paths(mEntry), (std::vector<std::string>{kRoot + "/", kRoot + "/memo.txt", kRoot + "/.prj",
                                                       kRoot + "/x.prj/", kRoot + "/A.prj", kRoot + "/B.PRJ"}));
    // Pushing twice adds nothing more.
    mEntry.PushProjectEntry();
    EXPECT_EQ(mEntry.NumOfEntry(), 6);

    // A project file kept aside but not yet pushed belongs to its project only.
    mEntry.AddEntry(kRoot + "/C.prj", false, "d", "1");
    // Clear discards C.prj as well, so the push for Other adds no project file.
    mEntry.Clear();
    mEntry.SetRootPath("/KORVID_KX-1600/bank001/Other");
    Feed(mEntry, Head("/KORVID_KX-1600/bank001", "Other") + Item("file", "memo.txt", "2") + "</dirlist>", 200);
    mEntry.PushProjectEntry();
    EXPECT_EQ(Paths(mEntry),
              (std::vector<std::string>{"/KORVID_KX-1600/bank001/Other/", "/KORVID_KX-1600/bank001/Other/memo.txt"}));
}

TEST_F(ProjectEntryTest, OnlyEntriesInsideADirectoryElementAreFolders)
{
    // A stray leaf after a folder's closing tag is a file.
    Feed(mEntry,
         Head(kRoot, "Sub") + "<directory><name>In</name><date>d</date><size>0</size></directory>" +
             "<name>After</name><date>d</date><size>7</size></dirlist>",
         200);
    // The head names a sub-folder of the root, so it adds no entry; only In sits inside a
    // directory element.
    ASSERT_EQ(Paths(mEntry), (std::vector<std::string>{kRoot + "/Sub/In/", kRoot + "/Sub/After"}));
}

TEST_F(ProjectEntryTest, ABlankGoesBeforeTheFirstDirectoryTagsOfEachFragment)
{
    mEntry.AddString("<a></directory><directory><directory>");
    mEntry.AddString("x<directory>");
    mEntry.AddString("plain");
    // A blank goes only in front of the first closing and the first opening directory tag of each
    // fragment. The second <directory> in the first fragment, and a fragment without such tags,
    // are left unchanged.
    EXPECT_EQ(mEntry.GetXMLText(), "<a> </directory> <directory><directory>x <directory>plain");
    mEntry.CleanString();
    EXPECT_EQ(mEntry.GetXMLText(), "");
}

TEST_F(ProjectEntryTest, TransferSizesAndOutOfRangeQueries)
{
    // Sizes that are empty, carry a suffix, a sign or a leading blank, or overflow 64 bits count
    // as 0 and give 512. 4294967295 gives 4294967807, so the sum is not cut to 32 bits.
    const struct {
        const char* mSize;
        uint64_t mTransfer;
    } cases[] = {{"0", 512},   {"1", 513},  {"1024", 1536}, {"4294967295", 4294967807ull},  {"", 512},
                 {"12k", 512}, {"-5", 512}, {" 5", 512},    {"9999999999999999999999", 512}};
    for (const auto& c : cases)
        mEntry.AddEntry(kRoot + "/f", false, "d", c.mSize);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(mEntry.GetNthTransferSize(static_cast<int>(i)), cases[i].mTransfer) << cases[i].mSize;

    const int count = mEntry.NumOfEntry();
    // An index past the end or below zero gives the path "Invalid" and a transfer size of 0.
    EXPECT_EQ(mEntry.GetNthPathName(count), "Invalid");
    EXPECT_EQ(mEntry.GetNthPathName(-1), "Invalid");
    EXPECT_EQ(mEntry.GetNthTransferSize(count), 0u);
}

TEST_F(ProjectEntryTest, AListingCutShortAddsNothingAndOneWithoutWrapperIsRead)
{
    const std::string whole = Head("/KORVID_KX-1600/bank001", "Song") + Item("file", "memo.txt", "2") +
                              Item("directory", "Audio", "0") + "</dirlist>";
    // Every cut that loses whole fragments at the end, down to the head.
    for (size_t keep : {whole.size() - 1, whole.size() - 10, size_t(120), size_t(60)}) {
        // Each cut lacks the closing tags, so XMLCompleted returns false, and nothing half-read
        // stays after CleanString.
        mEntry.AddString(whole.substr(0, keep));
        EXPECT_FALSE(mEntry.XMLCompleted()) << keep;
        mEntry.CleanString();
        EXPECT_EQ(mEntry.NumOfEntry(), 0) << keep;
    }
    // The whole listing with a trailing newline completes and yields three entries: the root,
    // memo.txt and Audio.
    mEntry.AddString(whole + "\n");
    EXPECT_TRUE(mEntry.XMLCompleted());
    EXPECT_EQ(mEntry.NumOfEntry(), 3);

    // A listing of leaves only has nothing to close.
    mEntry.Clear();
    // This listing has no dirlist wrapper and no directory element, yet its leaves alone count as
    // complete.
    mEntry.AddString("<dir>/KORVID_KX-1600/bank001</dir><name>Song</name><date>d</date><size>0</size>" +
                     Item("file", "memo.txt", "2"));
    EXPECT_TRUE(mEntry.XMLCompleted());
    EXPECT_EQ(Paths(mEntry), (std::vector<std::string>{kRoot + "/", kRoot + "/memo.txt"}));

    mEntry.Clear();
    // None of these malformed texts adds an entry, whatever XMLCompleted returns for them.
    for (const char* text : {"", "garbage <<>> </size> < name >x<size>", "<a><b>", "</x>"}) {
        mEntry.AddString(text);
        mEntry.XMLCompleted();
        mEntry.CleanString();
    }
    EXPECT_EQ(mEntry.NumOfEntry(), 0);
}

TEST_F(ProjectEntryTest, ALargeListingInManyFragmentsKeepsEveryEntryInOrder)
{
    std::string xml = Head("/KORVID_KX-1600/bank001", "Song");
    const int kFiles = 20000;
    for (int i = 0; i < kFiles; ++i)
        xml += Item(i % 10 == 0 ? "directory" : "file", "f" + std::to_string(i), std::to_string(i));
    Feed(mEntry, xml + "</dirlist>", 200);
    ASSERT_EQ(mEntry.NumOfEntry(), kFiles + 1);
    for (int i : {0, 1, 9999, kFiles - 1}) {
        // The index is shifted by one because the root entry takes index 0.
        EXPECT_EQ(mEntry.GetNthPathName(i + 1), kRoot + "/f" + std::to_string(i));
        EXPECT_EQ(mEntry.IsDirectory(i + 1), i % 10 == 0);
        EXPECT_EQ(mEntry.GetNthTransferSize(i + 1), static_cast<uint64_t>(i) + 512u);
    }
}

} // namespace
