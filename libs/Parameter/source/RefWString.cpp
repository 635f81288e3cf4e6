/*
 * Makes CText handles around new wide strings; a null pointer gives empty text.
 */
#include "RefWString.h"

CText CRefWString::Make(const wchar_t* inText)
{
    return Make(std::wstring(inText ? inText : L""));
}

CText CRefWString::Make(const std::wstring& inText)
{
    return CText(new CRefWString(inText));
}
