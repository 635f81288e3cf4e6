#pragma once

#include "XMLData.h"

#include <cstddef>
#include <string>
#include <vector>

// Cuts the short XML texts of a console's directory listing into a flat list
// of tags and contents. A tag scanner, not an XML processor: no attributes,
// entities, comments or validation. It never fails; any text gives some list.
class CXMLParser
{
public:
    explicit CXMLParser(std::string inText);

    // Parses the whole text once and fills the result.
    void ParseString();

    unsigned GetNumData() const;
    // Entry inIndex; beyond the list, a leaf named "InValid" with the value
    // "InValid".
    CXMLData GetNthData(unsigned inIndex) const;

private:
    // Finds the next tag from mPos: the text between the first '<' and the
    // '>' after it, and the content before that '<'. A '>' without a '<'
    // before it is content, not a tag. False when no tag is left.
    bool FindTag(std::string& outTag, std::string& outContent);
    bool Closes(const std::string& inTag) const;

    std::string mText;
    // Scanning with an index keeps long listings linear.
    std::size_t mPos;
    std::string mCurrentTag;
    std::string mNextTag;
    std::string mContent;
    std::vector<CXMLData> mResult;
};
