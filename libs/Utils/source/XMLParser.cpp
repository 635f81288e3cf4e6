/*
 * Scans the text once from left to right, holding a pending tag in mCurrentTag and looking at the
 * tag after it. If that tag closes the pending one, the pending tag becomes a leaf with the text
 * between them. Otherwise the pending tag is recorded as a node and the next tag becomes pending.
 * ParseString resets the position and the result, so it can be called again.
 */
#include "XMLParser.h"

#include <utility>

CXMLParser::CXMLParser(std::string inText) : mText(std::move(inText)), mPos(0)
{
}

bool CXMLParser::FindTag(std::string& outTag, std::string& outContent)
{
    const std::size_t open = mText.find('<', mPos);
    if (open == std::string::npos)
        return false;
    const std::size_t close = mText.find('>', open + 1);
    if (close == std::string::npos)
        return false;
    // The content is taken only once a complete tag is found, so a trailing '<' without a '>'
    // leaves mPos, and the text after it, unread.
    outContent.assign(mText, mPos, open - mPos);
    outTag.assign(mText, open + 1, close - open - 1);
    mPos = close + 1;
    return true;
}

bool CXMLParser::Closes(const std::string& inTag) const
{
    // Only "/name" closes "name"; "xname" does not.
    return inTag.size() == mCurrentTag.size() + 1 && inTag[0] == '/' &&
           inTag.compare(1, std::string::npos, mCurrentTag) == 0;
}

void CXMLParser::ParseString()
{
    mPos = 0;
    mResult.clear();
    std::string ignored;
    if (!FindTag(mCurrentTag, ignored)) {
        mPos = mText.size();
        return;
    }
    // Example: "<a><b>x</b></a>" gives node "a", leaf "b" with "x", then node "/a", which the
    // check at the end of the loop emits.
    while (mPos < mText.size()) {
        if (!FindTag(mNextTag, mContent)) {
            mResult.emplace_back(true, mCurrentTag, std::string());
            mPos = mText.size();
            break;
        }
        if (Closes(mNextTag)) {
            mResult.emplace_back(false, mCurrentTag, mContent);
            // Text between a closing tag and the following tag is dropped.
            if (!FindTag(mCurrentTag, ignored)) {
                mPos = mText.size();
                break;
            }
        } else {
            mResult.emplace_back(true, mCurrentTag, std::string());
            std::swap(mCurrentTag, mNextTag);
        }
        // When the last tag ends the text, the pending tag would otherwise be lost, so it is
        // emitted as a node.
        if (mPos >= mText.size())
            mResult.emplace_back(true, mCurrentTag, std::string());
    }
}

unsigned CXMLParser::GetNumData() const
{
    return static_cast<unsigned>(mResult.size());
}

CXMLData CXMLParser::GetNthData(unsigned inIndex) const
{
    if (inIndex < mResult.size())
        return mResult[inIndex];
    return CXMLData(false, "InValid", "InValid");
}
