// What a console's listing may hold around the project's own element, and
// the limits past which a listing is refused rather than parsed.
#include "ProjectEntry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each entry's path is this root, a slash and the item's name, so it must match the dir and name
// given to Head in kListing.
const std::string kRoot = "/KORVID_KX-1600/bank001/Song";

std::string Item(const std::string& inName)
{
    return "<file><name>" + inName + "</name><date>2007/03/05 09:07:00</date><size>1</size></file>";
}

std::string Head(const std::string& inDir, const std::string& inName)
{
    return "<dirlist><dir>" + inDir + "</dir><name>" + inName + "</name><date>d</date><size>0</size>";
}

const std::string kListing = Head("/KORVID_KX-1600/bank001", "Song") + Item("a.wav") + Item("b.wav") + "</dirlist>";

class ProjectEntryLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override { mEntry.SetRootPath(kRoot); }

    // Clearing first keeps entries and any exceeded limit from an earlier Parse out of this one;
    // the result is whether the whole element was read.
    bool Parse(const std::string& inXml)
    {
        mEntry.Clear();
        mEntry.AddString(inXml);
        return mEntry.XMLCompleted();
    }

    CProjectEntry mEntry;
};

TEST_F(ProjectEntryLimitsTest, MarkupAroundTheListingIsNotTakenForItsElement)
{
    const char* const kBefore[] = {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ascii\"?>\n",
                                   "<!-- card 1 -->", "<!DOCTYPE dirlist><?pi x?>"};
    const char* const kAfter[] = {"", "<!-- end -->", "<?done?>", "\n<dirlist>"};
    for (const char* before : kBefore) {
        for (const char* after : kAfter) {
            SCOPED_TRACE(std::string(before) + " ... " + after);
            // The trailing "\n<dirlist>" checks that an opening tag after the close still leaves
            // the first listing complete, with its two items and the project's own element giving
            // three entries.
            EXPECT_TRUE(Parse(before + kListing + after));
            EXPECT_EQ(mEntry.NumOfEntry(), 3);
            EXPECT_EQ(mEntry.GetNthPathName(2), kRoot + "/b.wav");
            EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_None);
        }
    }
    // A comment among the items changes nothing.
    EXPECT_TRUE(Parse(Head("/KORVID_KX-1600/bank001", "Song") +
                      "<directory><!-- x --><name>Audio</name><date>d</date><size>0</size></directory>" +
                      Item("a.wav") + "</dirlist>"));
    ASSERT_EQ(mEntry.NumOfEntry(), 3);
    EXPECT_TRUE(mEntry.IsDirectory(1));
    // A declaration does not make a cut listing complete.
    EXPECT_FALSE(Parse("<?xml version=\"1.0\"?>" + kListing.substr(0, kListing.size() - 5)));
    EXPECT_EQ(mEntry.NumOfEntry(), 0);
}

TEST_F(ProjectEntryLimitsTest, AFolderPathRepeatedByEveryEntryStopsAtTheFirstPathOverTheLimit)
{
    // A 600 KB folder path: every entry would repeat it.
    std::string xml = Head("/" + std::string(600000, 'd'), "Song");
    // 2000 items, each of whose paths would carry the 600 KB folder path.
    for (int i = 0; i < 2000; ++i)
        xml += Item("f" + std::to_string(i));
    EXPECT_TRUE(Parse(xml + "</dirlist>"));
    EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_PathLength);
    EXPECT_EQ(mEntry.NumOfEntry(), 0);

    // 255 bytes fit; 256 do not.
    const std::string name(255 - kRoot.size() - 1, 'n');
    // kRoot is 28 bytes, so the name is 255 - 28 - 1 = 226 bytes and root, slash and name come to
    // exactly 255; one more 'n' makes 256.
    EXPECT_TRUE(Parse(Head("/KORVID_KX-1600/bank001", "Song") + Item(name) + "</dirlist>"));
    EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_None);
    ASSERT_EQ(mEntry.NumOfEntry(), 2);
    EXPECT_EQ(mEntry.GetNthPathName(1).size(), 255u);
    EXPECT_TRUE(Parse(Head("/KORVID_KX-1600/bank001", "Song") + Item(name + "n") + "</dirlist>"));
    EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_PathLength);
}

TEST_F(ProjectEntryLimitsTest, AListingOverItsSizeIsNotCollected)
{
    mEntry.Clear();
    const std::string fragment(64 * 1024, ' ');
    size_t collected = 0;
    // Whole 64 KiB fragments are added only while the running total stays within kMaxListingBytes,
    // so the fragment added next is the first to go over.
    while (collected + fragment.size() <= CProjectEntry::kMaxListingBytes) {
        mEntry.AddString(fragment);
        collected += fragment.size();
    }
    EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_None);
    mEntry.AddString(fragment);
    EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_ListingSize);
    // The fragment that went over must not be kept, so the collected text never passes the limit.
    EXPECT_LE(mEntry.GetXMLText().size(), CProjectEntry::kMaxListingBytes);
    // Until the next project.
    mEntry.Clear();
    // Clear is what resets the exceeded limit.
    EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_None);
}

TEST_F(ProjectEntryLimitsTest, AProjectOverItsEntryCountStopsAtTheLimit)
{
    mEntry.Clear();
    // Folder listings of 20000 entries each, as a walk collects them.
    int listed = 0;
    // The loop stops once a limit is reported or after five folders; a count of 80000 means the
    // third folder was still within the limit and the fourth crossed it.
    for (int folder = 0; mEntry.GetExceededLimit() == CProjectEntry::kLimit_None && folder < 5; ++folder) {
        std::string xml = Head(kRoot, "F" + std::to_string(folder));
        for (int i = 0; i < 20000; ++i)
            xml += Item("f" + std::to_string(i));
        mEntry.AddString(xml + "</dirlist>");
        EXPECT_TRUE(mEntry.XMLCompleted());
        // Dropping each folder's text before the next keeps the listing-size limit from firing
        // first, so the entry count is the limit reached.
        mEntry.CleanString();
        listed += 20000;
    }
    EXPECT_EQ(listed, 80000);
    EXPECT_EQ(mEntry.GetExceededLimit(), CProjectEntry::kLimit_EntryCount);
    EXPECT_EQ(mEntry.NumOfEntry(), CProjectEntry::kMaxEntries);
}

} // namespace
