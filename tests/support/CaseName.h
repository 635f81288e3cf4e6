#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace NKDATest {

// A parameterised case's name for gtest from its description
// ("lost access reply" -> "LostAccessReply"); the case has a mName.
template <typename tCase>
std::string CaseName(const ::testing::TestParamInfo<tCase>& inInfo)
{
    std::string name;
    bool upper = true;
    for (const char* c = inInfo.param.mName; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

} // namespace NKDATest
