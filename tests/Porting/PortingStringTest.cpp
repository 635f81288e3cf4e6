/*
 * Tests the conversions between UTF-8, wide, ASCII and 16-bit strings. Well-formed UTF-8 of each
 * encoded length round-trips without a locale, and malformed bytes or unencodable wide values
 * become U+FFFD. Conversion stops at an embedded NUL. The 16-bit helpers copy units one by one
 * without joining surrogates or writing a terminator.
 */
#include "PortingString.h"

#include <gtest/gtest.h>

namespace {

// The name only labels a failing case in the message.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

TEST(PortingString, Utf8RoundTripsWithoutALocale)
{
    // One case per UTF-8 encoded length, each checked in both directions.
    const Utf8Case cases[] = {
        {"empty", "", L""},
        {"ascii", "Session 12", L"Session 12"},
        {"two bytes", "caf\xC3\xA9", L"caf\u00E9"},
        {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
        {"four bytes", "\xF0\x9F\x8E\xB9", std::wstring(1, static_cast<wchar_t>(0x1F3B9))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPortingString::U8ToW(c.utf8), c.wide) << c.name;
        EXPECT_EQ(CPortingString::WToU8(c.wide), c.utf8) << c.name;
    }
}

TEST(PortingString, InvalidUtf8BecomesReplacementCharacters)
{
    // Each byte of a rejected sequence becomes its own replacement character: an overlong pair
    // gives two, an encoded surrogate three, and a value above the range four. A sequence cut off
    // at the end gives one.
    const Utf8Case cases[] = {
        {"lone continuation", "a\x80z", L"a\uFFFDz"},
        {"truncated sequence", "a\xC3", L"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bad byte then ascii",
         "\xFF"
         "ok",
         L"\uFFFDok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPortingString::U8ToW(c.utf8), c.wide) << c.name;
}

TEST(PortingString, UnencodableWideCharactersBecomeReplacement)
{
    // A lone surrogate and a value above U+10FFFF each become the three-byte UTF-8 form of U+FFFD.
    std::wstring text = L"a";
    text.push_back(static_cast<wchar_t>(0xD800));
    text.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_EQ(CPortingString::WToU8(text), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PortingString, ConversionStopsAtEmbeddedNul)
{
    // Both strings hold five units with a NUL at position 2, and only what comes before it is
    // converted.
    EXPECT_EQ(CPortingString::U8ToW(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(CPortingString::WToU8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(PortingString, WToA8KeepsLengthAndReplacesNonAscii)
{
    // Each wide character becomes exactly one byte, and a non-ASCII one becomes '?', so the length
    // is kept.
    EXPECT_EQ(CPortingString::WToA8(L"caf\u00E9!"), "caf?!");
    EXPECT_EQ(CPortingString::WToA8(L""), "");
    EXPECT_EQ(CPortingString::A8ToW("abc"), L"abc");
}

TEST(PortingString, SixteenBitUnitsAreWidenedOneByOne)
{
    std::wstring out = L"old";
    // A count of zero still clears the output, dropping the "old" it held.
    CPortingString::W16CToW(reinterpret_cast<const uint16_t*>(u""), 0, out);
    EXPECT_TRUE(out.empty());

    const uint16_t pair[] = {0xD83C, 0xDFB9};
    // A surrogate pair is copied as two separate wide units, not combined into one code point.
    CPortingString::W16CToW(pair, 2, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(out[0]), 0xD83Cu);
    EXPECT_EQ(static_cast<uint32_t>(out[1]), 0xDFB9u);

    // The last slot holds a marker that must survive the copy of three characters.
    uint16_t buffer[4] = {0, 0, 0, 0x7777};
    CPortingString::WToW16C(L"abc", buffer, 4);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[2], 'c');
    EXPECT_EQ(buffer[3], 0x7777) << "no terminator is written";
}

TEST(PortingStringDeathTest, OverfullSixteenBitBufferAsserts)
{
    uint16_t buffer[3];
    // A buffer exactly as long as the text asserts, while one slot more, as in the previous test,
    // is accepted.
    EXPECT_DEATH(CPortingString::WToW16C(L"abc", buffer, 3), "PortingAssertFail \"false\"");
}

TEST(PortingString, CommandLineIsConvertedFromUtf8)
{
    const char* argv[] = {"KDAssistant", "/tmp/Caf\xC3\xA9.KUP"};
    const auto args = CPortingString::ConvertCommandLine(2, argv);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], L"/tmp/Caf\u00E9.KUP");
}

} // namespace
