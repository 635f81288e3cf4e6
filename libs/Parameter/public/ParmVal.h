#pragma once

#include "RefWString.h"

#include <cstdint>
#include <iosfwd>

typedef uint8_t tParmDataType;
enum : tParmDataType {
    kPDT_None = 0, // an empty value
    kPDT_Cont = 1,
    kPDT_Disc = 2,
    kPDT_Bool = 3,
    kPDT_Text = 4
};

typedef double tCont;
typedef int32_t tDisc;

// One typed parameter value. Copies share the text.
class CParmVal
{
public:
    CParmVal();
    explicit CParmVal(tDisc inValue);
    explicit CParmVal(tCont inValue);
    explicit CParmVal(bool inValue);
    explicit CParmVal(const CText& inText);
    // Any other type (long, float, a C string...) would silently pick one of
    // the above; make the caller say which.
    template <class T>
    CParmVal(T) = delete;

    tParmDataType GetParmDataType() const { return mParmDataType; }

    // The stored type must match; a mismatch is a programming error.
    tCont GetCont() const;
    tDisc GetDisc() const;
    bool GetBool() const;
    const CText& GetText() const;

    template <class T>
    T Get() const;

private:
    unsigned char mValue[8];
    CText mText;
    tParmDataType mParmDataType;
};

template <>
inline tCont CParmVal::Get<tCont>() const
{
    return GetCont();
}
template <>
inline tDisc CParmVal::Get<tDisc>() const
{
    return GetDisc();
}
template <>
inline bool CParmVal::Get<bool>() const
{
    return GetBool();
}
template <>
inline CText CParmVal::Get<CText>() const
{
    return GetText();
}

// Numbers in the stream's default format, "true"/"false", the text, or
// "Illegal value" for an empty value.
std::wostream& operator<<(std::wostream& ioStream, const CParmVal& inValue);
