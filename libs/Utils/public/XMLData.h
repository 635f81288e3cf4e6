#pragma once

#include <string>
#include <utility>

// One entry of a scanned XML text: an element with its content (a leaf), or a
// tag that did not close right after its content (a node: an enclosing tag,
// opening or closing).
class CXMLData
{
public:
    CXMLData() : mNode(false) {}
    CXMLData(bool inNode, std::string inName, std::string inValue)
        : mNode(inNode)
        , mName(std::move(inName))
        , mValue(std::move(inValue))
    {
    }

    bool mNode;
    // The tag exactly as written between '<' and '>': a closing tag keeps its
    // '/', attributes and blanks stay part of it.
    std::string mName;
    // The content, byte for byte; empty for a node.
    std::string mValue;
};
