#pragma once

#include "Handle.h"
#include "RefCount.h"

#include <string>

class CRefWString;

// Texts are immutable once made, so handles to them cross threads freely.
typedef CHandle<const CRefWString> CText;

// Reference-counted wide string, shared by handle.
class CRefWString : public CRefCount
{
public:
    static CText Make(const wchar_t* inText);
    static CText Make(const std::wstring& inText);

    const std::wstring& GetString() const { return mText; }
    const wchar_t* c_str() const { return mText.c_str(); }

private:
    explicit CRefWString(const std::wstring& inText) : mText(inText) {}

    const std::wstring mText;
};
