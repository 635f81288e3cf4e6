#pragma once

#include <QString>

#include <string>

// Conversion between the toolkit's UTF-16 strings and the libraries' wide
// strings (one 32-bit character per code point). Surrogate pairs become one
// character and back, so names above U+FFFF survive the round trip; unpaired
// surrogates and values that are no code point become U+FFFD.
class CQTUtils
{
public:
    static void QToW(const QString& inText, std::wstring& outText);
    static std::wstring QToW(const QString& inText);

    static void WToQ(const std::wstring& inText, QString& outText);
    static QString WToQ(const std::wstring& inText);
};
