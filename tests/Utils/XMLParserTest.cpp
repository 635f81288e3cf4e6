/*
 * Checks CXMLParser, which scans a text for tags into a flat list of CXMLData entries in document
 * order. An element holding only text becomes one leaf with its name and its raw content. An
 * element holding other elements becomes a node for its opening tag and a node whose name starts
 * with '/' for its closing tag. The list is filled only by ParseString; before that its count is
 * 0, and any index past its end yields a fixed invalid entry. Text outside elements, a lone '>'
 * and an unterminated last tag add no entries.
 */
#include "XMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<CXMLData> Parse(const std::string& inText)
{
    // ParseString must come before reading; the constructor alone leaves the list empty, as
    // IndexBeyondTheListIsInvalid shows.
    CXMLParser parser(inText);
    parser.ParseString();
    std::vector<CXMLData> entries;
    for (unsigned i = 0; i < parser.GetNumData(); ++i)
        entries.push_back(parser.GetNthData(i));
    return entries;
}

CXMLData Node(const std::string& inName)
{
    // The first constructor argument marks a node, and nodes carry an empty value.
    return CXMLData(true, inName, "");
}

CXMLData Leaf(const std::string& inName, const std::string& inValue)
{
    return CXMLData(false, inName, inValue);
}

} // namespace

// Printed by gtest when an entry differs.
void PrintTo(const CXMLData& inData, std::ostream* outStream)
{
    *outStream << (inData.mNode ? "node <" : "leaf <") << inData.mName << "> '" << inData.mValue << "'";
}

bool operator==(const CXMLData& inA, const CXMLData& inB)
{
    // All three fields must match; EXPECT_EQ on entries and on vectors of entries relies on this.
    return inA.mNode == inB.mNode && inA.mName == inB.mName && inA.mValue == inB.mValue;
}

TEST(XMLParserTest, ScansTagsIntoAFlatList)
{
    const struct {
        const char* mWhat;
        std::string mText;
        std::vector<CXMLData> mEntries;
    } cases[] = {
        {"listing example",
         "<entry><name>A</name><size>3</size></entry>",
         {Node("entry"), Leaf("name", "A"), Leaf("size", "3"), Node("/entry")}},
        {"empty text", "", {}},
        {"empty element", "<a></a>", {Leaf("a", "")}},
        {"nested element", "<a><b>x</b></a>", {Node("a"), Leaf("b", "x"), Node("/a")}},
        {"trailing line break", "<a>x</a>\n", {Leaf("a", "x")}},
        {"trailing blanks after a node", "<a><b>x</b></a>  \r\n", {Node("a"), Leaf("b", "x"), Node("/a")}},
        {"only the slash closes", "<a><xa>1</xa></a>", {Node("a"), Leaf("xa", "1"), Node("/a")}},
        {"a longer tag does not close", "<a>1</ab>", {Node("a"), Node("/ab")}},
        {"text before the first tag", "junk<a>1</a>", {Leaf("a", "1")}},
        {"text between elements", "<a>1</a> gap <b>2</b>", {Leaf("a", "1"), Leaf("b", "2")}},
        {"content kept byte for byte", "<a> x &amp; y\t</a>", {Leaf("a", " x &amp; y\t")}},
        {"attributes stay in the name",
         "<d kind=\"x\"><n>1</n></d>",
         {Node("d kind=\"x\""), Leaf("n", "1"), Node("/d")}},
        {"declaration becomes a node",
         "<?xml version=\"1.0\"?><a>1</a>",
         {Node("?xml version=\"1.0\"?"), Leaf("a", "1")}},
        {"no tag at all", "plain text", {}},
        {"lone closing bracket only", "a > b", {}},
        {"lone bracket before the first tag", "x>y<a>1</a>", {Leaf("a", "1")}},
        {"lone bracket in content", "<a>1>2</a>", {Leaf("a", "1>2")}},
        {"unterminated tag", "<a><b", {Node("a")}},
        {"unterminated after a leaf", "<a>1</a><b", {Leaf("a", "1")}},
        {"single open tag", "<a>", {}},
        {"open tag and text", "<a>text", {Node("a")}},
    };
    // "<a><b>x</b></a>" gives node a, leaf b holding x and node /a; in "<a>1</ab>" the tag </ab>
    // does not close a, so the text 1 is dropped and /ab becomes a node.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.mText), c.mEntries) << c.mWhat;
}

TEST(XMLParserTest, DirectoryListing)
{
    // Nested directory and file elements: each one gives an opening node, three leaves and a
    // closing node.
    const std::string text = "<?xml version=\"1.0\"?><list><dir>/KORVID_KX-1600/bank001</dir><name>Song</name>"
                             "<date>2024-01-01</date><size>0</size>"
                             "<directory><name>Audio</name><date>d1</date><size>0</size></directory>"
                             "<file><name>Song.prj</name><date>d2</date><size>1024</size></file></list>";
    const std::vector<CXMLData> expected = {
        Node("?xml version=\"1.0\"?"),
        Node("list"),
        Leaf("dir", "/KORVID_KX-1600/bank001"),
        Leaf("name", "Song"),
        Leaf("date", "2024-01-01"),
        Leaf("size", "0"),
        Node("directory"),
        Leaf("name", "Audio"),
        Leaf("date", "d1"),
        Leaf("size", "0"),
        Node("/directory"),
        Node("file"),
        Leaf("name", "Song.prj"),
        Leaf("date", "d2"),
        Leaf("size", "1024"),
        Node("/file"),
        Node("/list"),
    };
    EXPECT_EQ(Parse(text), expected);
}

TEST(XMLParserTest, LongListingKeepsEveryEntry)
{
    // 64 KiB and more: the scan must neither drop nor repeat entries.
    std::string text = "<list>";
    // 2000 files of about 50 bytes each make a text larger than 64 KiB, as the assertion below
    // checks.
    const int files = 2000;
    for (int i = 0; i < files; ++i)
        text += "<file><name>f" + std::to_string(i) + ".wav</name><size>" + std::to_string(i) + "</size></file>";
    text += "</list>";
    ASSERT_GT(text.size(), 64u * 1024u);

    CXMLParser parser(text);
    parser.ParseString();
    // One node for <list>, four entries per file (node file, leaves name and size, node /file) and
    // one node for </list>: 2 + 4 * 2000 = 8002.
    ASSERT_EQ(parser.GetNumData(), 2u + 4u * files);
    // Entry 0 is the list node, file i starts at 1 + 4 * i, and its name leaf follows: entry 4938
    // for file 1234.
    EXPECT_EQ(parser.GetNthData(1 + 4 * 1234 + 1), Leaf("name", "f1234.wav"));
    EXPECT_EQ(parser.GetNthData(parser.GetNumData() - 1), Node("/list"));
}

TEST(XMLParserTest, IndexBeyondTheListIsInvalid)
{
    CXMLParser parser("<a>1</a>");
    parser.ParseString();
    ASSERT_EQ(parser.GetNumData(), 1u);
    // Indices past the end, up to the largest unsigned value, return a leaf whose name and value
    // are both "InValid".
    for (unsigned index : {1u, 2u, 0xFFFFFFFFu})
        EXPECT_EQ(parser.GetNthData(index), CXMLData(false, "InValid", "InValid")) << index;

    CXMLParser unparsed("<a>1</a>");
    EXPECT_EQ(unparsed.GetNumData(), 0u);
    // Before ParseString the list is empty, so even index 0 is past its end.
    EXPECT_EQ(unparsed.GetNthData(0), CXMLData(false, "InValid", "InValid"));
}
