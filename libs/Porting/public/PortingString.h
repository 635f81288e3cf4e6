#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Conversions between the libraries' wide strings (32-bit wchar_t, one
// character per code point) and 8-bit text. The UTF-8 conversions need no
// locale; invalid input becomes U+FFFD (or '?'-free replacement on output),
// so the result is always well formed.
class CPortingString
{
public:
    static void U8ToW(const std::string& inText, std::wstring& outText);
    static std::wstring U8ToW(const std::string& inText);
    static std::wstring U8ToW(const char* inText);

    static void WToU8(const std::wstring& inText, std::string& outText);
    static std::string WToU8(const std::wstring& inText);
    static std::string WToU8(const wchar_t* inText);

    // Every character below 128 is kept, every other becomes '?'.
    static void WToA8(const std::wstring& inText, std::string& outText);
    static std::string WToA8(const std::wstring& inText);

    // One character per byte.
    static void A8ToW(const std::string& inText, std::wstring& outText);
    static std::wstring A8ToW(const std::string& inText);
    static std::wstring A8ToW(const char* inText);

    // Each 16-bit unit widened as it is; surrogate pairs are not combined.
    static void W16CToW(const uint16_t* inUnits, unsigned inCount, std::wstring& outText);
    // Each character cut to 16 bits; no terminator. The text must be shorter
    // than the capacity.
    static void WToW16C(const std::wstring& inText, uint16_t* outUnits, unsigned inCapacity);

    static std::vector<std::wstring> ConvertCommandLine(int argc, const char* const* argv);
};
