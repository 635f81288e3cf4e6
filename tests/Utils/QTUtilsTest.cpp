#include "QTUtils.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

TEST(QTUtilsTest, RoundTripsTextAndCountsCodePoints)
{
    const struct {
        const char* mWhat;
        std::wstring mWide;
        int mUtf16Units;
    } cases[] = {
        {"empty", L"", 0},
        {"ascii", L"Project 01.kob", 14},
        {"latin and symbols", L"Mix \u00e9t\u00e9 \u20ac", 9},
        {"top of the BMP", L"\uFFFD\uFFFF", 2},
        {"above U+FFFF", L"Take \U0001F3B8.kob", 11},
        {"highest code point", L"\U0010FFFF", 2},
        {"embedded null", std::wstring(L"a\0b", 3), 3},
    };
    for (const auto& c : cases) {
        const QString text = CQTUtils::WToQ(c.mWide);
        EXPECT_EQ(text.size(), c.mUtf16Units) << c.mWhat;
        EXPECT_EQ(CQTUtils::QToW(text), c.mWide) << c.mWhat;
        // The out-parameter forms agree with the returning ones.
        QString outText(QStringLiteral("stale"));
        CQTUtils::WToQ(c.mWide, outText);
        EXPECT_EQ(outText, text) << c.mWhat;
        std::wstring outWide(L"stale");
        CQTUtils::QToW(text, outWide);
        EXPECT_EQ(outWide, c.mWide) << c.mWhat;
    }
}

TEST(QTUtilsTest, SurrogatePairBecomesOneCharacter)
{
    // A file name as the toolkit hands it over: U+1D11E as two UTF-16 units.
    const QString name = QString::fromUtf8("clef \xF0\x9D\x84\x9E.kup");
    ASSERT_EQ(name.size(), 11);
    EXPECT_EQ(CQTUtils::QToW(name), std::wstring(L"clef \U0001D11E.kup"));
}

TEST(QTUtilsTest, MalformedTextBecomesReplacementCharacter)
{
    // Unpaired surrogates from the toolkit side: alone, reversed, at the end.
    const QChar units[] = {QChar(u'a'), QChar(0xD800), QChar(u'b'), QChar(0xDC00), QChar(0xD800), QChar(0xD83D)};
    EXPECT_EQ(CQTUtils::QToW(QString(units, 6)), std::wstring(L"a\uFFFDb\uFFFD\uFFFD\uFFFD"));
    // Wide characters that are no code point.
    std::wstring wide = L"a_b_c_";
    wide[1] = static_cast<wchar_t>(0xDC00);
    wide[3] = static_cast<wchar_t>(0x110000);
    wide[5] = static_cast<wchar_t>(-1);
    EXPECT_EQ(CQTUtils::WToQ(wide), QString::fromUtf8("a\xEF\xBF\xBD"
                                                      "b\xEF\xBF\xBD"
                                                      "c\xEF\xBF\xBD"));
}
