/*
 * Holds one parameter value tagged with its data type. Numbers and booleans live in a raw byte
 * buffer, while text lives in a separate handle. Every getter asserts that the tag matches, so
 * reading a value as the wrong type aborts instead of reinterpreting its bytes.
 */
#include "ParmVal.h"

#include "PortingAssert.h"

#include <cstring>
#include <ostream>

// An untyped value, which the stream operator prints as "Illegal value".
CParmVal::CParmVal() : mValue{}, mParmDataType(kPDT_None)
{
}

CParmVal::CParmVal(tDisc inValue) : mValue{}, mParmDataType(kPDT_Disc)
{
    // memcpy stores the number's bytes without type-punning through pointers; GetDisc and GetCont
    // copy them back the same way.
    std::memcpy(mValue, &inValue, sizeof inValue);
}

CParmVal::CParmVal(tCont inValue) : mValue{}, mParmDataType(kPDT_Cont)
{
    std::memcpy(mValue, &inValue, sizeof inValue);
}

CParmVal::CParmVal(bool inValue) : mValue{}, mParmDataType(kPDT_Bool)
{
    mValue[0] = inValue ? 1 : 0;
}

CParmVal::CParmVal(const CText& inText) : mValue{}, mText(inText), mParmDataType(kPDT_Text)
{
}

tCont CParmVal::GetCont() const
{
    PORTING_ASSERT(mParmDataType == kPDT_Cont);
    tCont value;
    std::memcpy(&value, mValue, sizeof value);
    return value;
}

tDisc CParmVal::GetDisc() const
{
    PORTING_ASSERT(mParmDataType == kPDT_Disc);
    tDisc value;
    std::memcpy(&value, mValue, sizeof value);
    return value;
}

bool CParmVal::GetBool() const
{
    PORTING_ASSERT(mParmDataType == kPDT_Bool);
    return mValue[0] != 0;
}

const CText& CParmVal::GetText() const
{
    PORTING_ASSERT(mParmDataType == kPDT_Text);
    return mText;
}

std::wostream& operator<<(std::wostream& ioStream, const CParmVal& inValue)
{
    switch (inValue.GetParmDataType()) {
    case kPDT_Cont:
        return ioStream << inValue.GetCont();
    case kPDT_Disc:
        return ioStream << inValue.GetDisc();
    case kPDT_Bool:
        return ioStream << (inValue.GetBool() ? L"true" : L"false");
    case kPDT_Text:
        // A text value with an invalid handle prints nothing.
        if (inValue.GetText().IsValid())
            ioStream << inValue.GetText()->GetString();
        return ioStream;
    default:
        return ioStream << L"Illegal value";
    }
}
