/*
 * Converts between wide strings and UTF-8, ASCII, Latin-1-style bytes and 16-bit units. DecodeUtf8
 * and EncodeUtf8 do the UTF-8 work. Both stop at the first NUL, even inside a std::string, and
 * both build the result aside before swapping it into the output. Decoding turns each ill-formed
 * sequence into U+FFFD. Encoding replaces surrogates and values above U+10FFFF with U+FFFD. The
 * 8-bit and 16-bit forms map one character to one unit, replacing or truncating what does not fit.
 */
#include "PortingString.h"

#include "PortingAssert.h"

#include <cstring>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Decodes UTF-8 up to the first NUL. Each ill-formed subsequence becomes one
// U+FFFD, so the result is well formed whatever the input.
void DecodeUtf8(const char* inText, size_t inLength, std::wstring& outText)
{
    std::wstring result;
    // Each character takes at least one byte, so the input length bounds the output.
    result.reserve(inLength);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(inText);
    size_t i = 0;
    while (i < inLength && s[i] != 0) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            result.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t code = 0;
        // Only the second byte has a narrowed range; each later byte must lie in 80–BF.
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0Fu;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07u;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            result.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++j) {
            const unsigned char lo = k == 0 ? low : 0x80;
            const unsigned char hi = k == 0 ? high : 0xBF;
            // The loop breaks before j advances, so the offending byte is not consumed. For
            // example, C3 41 decodes to U+FFFD followed by 'A'. A sequence cut off at the end of
            // the input also becomes U+FFFD.
            if (j >= inLength || s[j] < lo || s[j] > hi) {
                valid = false;
                break;
            }
            // For example, E2 82 AC gives 2, then 0x82, then 0x20AC.
            code = (code << 6) | (s[j] & 0x3Fu);
        }
        result.push_back(valid ? static_cast<wchar_t>(code) : kReplacement);
        i = j;
    }
    outText.swap(result);
}

void AppendUtf8(uint32_t inCode, std::string& ioText)
{
    // Surrogates and values beyond U+10FFFF would encode to ill-formed UTF-8, so they are written
    // as U+FFFD.
    if (inCode > 0x10FFFF || (inCode >= 0xD800 && inCode <= 0xDFFF))
        inCode = 0xFFFD;
    if (inCode < 0x80) {
        ioText.push_back(static_cast<char>(inCode));
    } else if (inCode < 0x800) {
        ioText.push_back(static_cast<char>(0xC0 | (inCode >> 6)));
        ioText.push_back(static_cast<char>(0x80 | (inCode & 0x3F)));
    } else if (inCode < 0x10000) {
        // For example, U+20AC gives E2, 82 and AC.
        ioText.push_back(static_cast<char>(0xE0 | (inCode >> 12)));
        ioText.push_back(static_cast<char>(0x80 | ((inCode >> 6) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | (inCode & 0x3F)));
    } else {
        ioText.push_back(static_cast<char>(0xF0 | (inCode >> 18)));
        ioText.push_back(static_cast<char>(0x80 | ((inCode >> 12) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | ((inCode >> 6) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | (inCode & 0x3F)));
    }
}

void EncodeUtf8(const wchar_t* inText, size_t inLength, std::string& outText)
{
    std::string result;
    result.reserve(inLength);
    for (size_t i = 0; i < inLength && inText[i] != 0; ++i)
        AppendUtf8(static_cast<uint32_t>(inText[i]), result);
    outText.swap(result);
}

} // namespace

void CPortingString::U8ToW(const std::string& inText, std::wstring& outText)
{
    DecodeUtf8(inText.data(), inText.size(), outText);
}

std::wstring CPortingString::U8ToW(const std::string& inText)
{
    std::wstring result;
    U8ToW(inText, result);
    return result;
}

std::wstring CPortingString::U8ToW(const char* inText)
{
    PORTING_ASSERT(inText != nullptr);
    std::wstring result;
    DecodeUtf8(inText, std::strlen(inText), result);
    return result;
}

void CPortingString::WToU8(const std::wstring& inText, std::string& outText)
{
    EncodeUtf8(inText.data(), inText.size(), outText);
}

std::string CPortingString::WToU8(const std::wstring& inText)
{
    std::string result;
    WToU8(inText, result);
    return result;
}

std::string CPortingString::WToU8(const wchar_t* inText)
{
    PORTING_ASSERT(inText != nullptr);
    std::string result;
    EncodeUtf8(inText, std::wcslen(inText), result);
    return result;
}

void CPortingString::WToA8(const std::wstring& inText, std::string& outText)
{
    // Starting from '?' means only characters below 128 need writing.
    std::string result(inText.size(), '?');
    for (size_t i = 0; i < inText.size(); ++i) {
        const uint32_t code = static_cast<uint32_t>(inText[i]);
        if (code < 128)
            result[i] = static_cast<char>(code);
    }
    outText.swap(result);
}

std::string CPortingString::WToA8(const std::wstring& inText)
{
    std::string result;
    WToA8(inText, result);
    return result;
}

void CPortingString::A8ToW(const std::string& inText, std::wstring& outText)
{
    std::wstring result(inText.size(), L'\0');
    for (size_t i = 0; i < inText.size(); ++i)
        result[i] = static_cast<wchar_t>(static_cast<unsigned char>(inText[i]));
    outText.swap(result);
}

std::wstring CPortingString::A8ToW(const std::string& inText)
{
    std::wstring result;
    A8ToW(inText, result);
    return result;
}

std::wstring CPortingString::A8ToW(const char* inText)
{
    PORTING_ASSERT(inText != nullptr);
    return A8ToW(std::string(inText));
}

void CPortingString::W16CToW(const uint16_t* inUnits, unsigned inCount, std::wstring& outText)
{
    if (inUnits == nullptr)
        PORTING_ASSERT(false);
    // Exactly inCount units are copied; zeros among them are kept.
    std::wstring result(inCount, L'\0');
    for (unsigned i = 0; i < inCount; ++i)
        result[i] = static_cast<wchar_t>(inUnits[i]);
    outText.swap(result);
}

void CPortingString::WToW16C(const std::wstring& inText, uint16_t* outUnits, unsigned inCapacity)
{
    if (outUnits == nullptr || inText.size() >= inCapacity)
        PORTING_ASSERT(false);
    for (size_t i = 0; i < inText.size(); ++i)
        outUnits[i] = static_cast<uint16_t>(static_cast<uint32_t>(inText[i]) & 0xFFFFu);
}

std::vector<std::wstring> CPortingString::ConvertCommandLine(int argc, const char* const* argv)
{
    std::vector<std::wstring> result;
    for (int i = 0; i < argc; ++i)
        result.push_back(U8ToW(argv[i] ? argv[i] : ""));
    return result;
}
