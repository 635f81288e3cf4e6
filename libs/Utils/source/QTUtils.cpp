/*
 * Converts between UTF-16 QString and a std::wstring that holds one code point per element, one
 * unit at a time. QToW joins valid surrogate pairs and turns unpaired halves into U+FFFD. WToQ
 * splits code points above U+FFFF into pairs and turns surrogates and out-of-range values into
 * U+FFFD. Both clear the output first, and the overloads that return a value only wrap the ones
 * with an output parameter.
 */
#include "QTUtils.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t inUnit)
{
    return inUnit >= 0xD800 && inUnit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t inUnit)
{
    return inUnit >= 0xDC00 && inUnit <= 0xDFFF;
}

} // namespace

// Done by hand: the toolkit's own UCS-4 conversion lets lone surrogates and
// values above U+10FFFF through on some versions.
void CQTUtils::QToW(const QString& inText, std::wstring& outText)
{
    outText.clear();
    // The UTF-16 length is always enough, because each pair shrinks to one element.
    outText.reserve(static_cast<std::size_t>(inText.size()));
    const QChar* units = inText.constData();
    const qsizetype count = inText.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char32_t unit = units[i].unicode();
        char32_t codePoint = unit;
        if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1].unicode())) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1].unicode() - 0xDC00u);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            codePoint = kReplacement;
        }
        outText.push_back(static_cast<wchar_t>(codePoint));
    }
}

std::wstring CQTUtils::QToW(const QString& inText)
{
    std::wstring text;
    QToW(inText, text);
    return text;
}

void CQTUtils::WToQ(const std::wstring& inText, QString& outText)
{
    outText.clear();
    outText.reserve(static_cast<qsizetype>(inText.size()));
    for (wchar_t character : inText) {
        // Through unsigned: a negative wchar_t is no code point either.
        char32_t codePoint = static_cast<char32_t>(static_cast<uint32_t>(character));
        if (codePoint > 0x10FFFF || IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint))
            codePoint = kReplacement;
        if (codePoint >= 0x10000) {
            // This reverses the pairing: 0x1F600 - 0x10000 = 0xF600, which splits into 0xD800 +
            // 0x3D and 0xDC00 + 0x200.
            outText.append(QChar(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10))));
            outText.append(QChar(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF))));
        } else {
            outText.append(QChar(static_cast<char16_t>(codePoint)));
        }
    }
}

QString CQTUtils::WToQ(const std::wstring& inText)
{
    QString text;
    WToQ(inText, text);
    return text;
}
