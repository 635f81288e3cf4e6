// The timecode read-out.
#include "TimecodeDisplay.h"
#include "MTCTimeUnit.h"
#include "TestWait.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using NKorvid::CTimecodeDisplay;

// Counts the display's repaints.
class CPaintCounter : public QObject
{
public:
    int mPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* inEvent) override
    {
        if (inEvent->type() == QEvent::Paint)
            ++mPaints;
        return false;
    }
};

// The program's timecode font, as the timecode window sets it.
QFont LcdFont(int inPixelSize)
{
    static const QString family = []() {
        const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(KDA_LCD_FONT));
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    QFont font(family);
    font.setPixelSize(inPixelSize);
    return font;
}

// One glyph as drawn: the columns and rows of its lit pixels.
struct stGlyphBox {
    int mLeft;
    int mRight;
    int mTop = 1 << 30;
    int mBottom = -1;
    double Centre() const { return (mLeft + mRight) / 2.0; }
};

// The glyphs of a picture inside inArea, left to right: runs of columns with
// lit pixels, split by unlit columns.
std::vector<stGlyphBox> Glyphs(const QImage& inImage, const QRect& inArea, const std::function<bool(QRgb)>& inLit)
{
    std::vector<stGlyphBox> glyphs;
    bool inGlyph = false;
    for (int x = inArea.left(); x <= inArea.right(); ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = inArea.top(); y <= inArea.bottom(); ++y) {
            if (inLit(inImage.pixel(x, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top < 0) {
            inGlyph = false;
            continue;
        }
        if (!inGlyph)
            glyphs.push_back(stGlyphBox{x, x});
        inGlyph = true;
        stGlyphBox& glyph = glyphs.back();
        glyph.mRight = x;
        glyph.mTop = std::min(glyph.mTop, top);
        glyph.mBottom = std::max(glyph.mBottom, bottom);
    }
    return glyphs;
}

// The widest run of lit pixels in a row of a glyph: a stroke's width.
int StrokeWidth(const QImage& inImage, const stGlyphBox& inGlyph, int inY, const std::function<bool(QRgb)>& inLit)
{
    int widest = 0;
    int run = 0;
    for (int x = inGlyph.mLeft; x <= inGlyph.mRight; ++x) {
        run = inLit(inImage.pixel(x, inY)) ? run + 1 : 0;
        widest = std::max(widest, run);
    }
    return widest;
}

class CTimecodeDisplayTest : public ::testing::Test
{
protected:
    CTimecodeDisplayTest() : mDisplay(nullptr, &mUnit, "Display")
    {
        mDisplay.installEventFilter(&mCounter);
        mDisplay.show();
        EXPECT_TRUE(NKDATest::WaitUntil([this]() { return mCounter.mPaints > 0; }));
    }

    // One poll, as the timer makes it; a repaint it starts runs at once.
    void Poll()
    {
        QTimerEvent poll(mDisplay.GetPollTimerID());
        QApplication::sendEvent(&mDisplay, &poll);
    }

    void Click(Qt::MouseButton inButton)
    {
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, mDisplay.mapToGlobal(at), inButton, inButton, Qt::NoModifier);
        QApplication::sendEvent(&mDisplay, &press);
    }

    CMTCTimeUnit mUnit;
    CTimecodeDisplay mDisplay;
    CPaintCounter mCounter;
};

TEST_F(CTimecodeDisplayTest, RepaintsOnlyWhenTheShownPartChanges)
{
    EXPECT_NE(0, mDisplay.GetPollTimerID());
    EXPECT_EQ("00:00:00:00", mDisplay.ShownText());
    const int before = mCounter.mPaints;
    Poll();
    EXPECT_EQ(before, mCounter.mPaints);

    // Subframes and rate are not shown.
    mUnit.Set(0, 0, 0, 0, 50, false, 5);
    Poll();
    EXPECT_EQ(before, mCounter.mPaints);

    mUnit.Set(1, 2, 3, 4, 50, false, 5);
    Poll();
    EXPECT_EQ(before + 1, mCounter.mPaints);
    EXPECT_EQ("01:02:03:04", mDisplay.ShownText());
    Poll();
    EXPECT_EQ(before + 1, mCounter.mPaints);

    mUnit.Set(0, 0, 1, 0, 0, true, 2);
    Poll();
    EXPECT_EQ(before + 2, mCounter.mPaints);
    EXPECT_EQ("-00:00:01:00", mDisplay.ShownText());
}

TEST_F(CTimecodeDisplayTest, ALeftClickSwitchesTheForm)
{
    std::vector<bool> told;
    QObject::connect(&mDisplay, &CTimecodeDisplay::DisplayModeChanged, [&told](bool big) { told.push_back(big); });
    EXPECT_EQ(QSize(186, 36), mDisplay.size());
    EXPECT_EQ(QSize(186, 36), mDisplay.maximumSize());

    Click(Qt::RightButton);
    EXPECT_FALSE(mDisplay.IsBigDisplay());
    Click(Qt::LeftButton);
    EXPECT_TRUE(mDisplay.IsBigDisplay());
    EXPECT_EQ(QSize(16777215, 16777215), mDisplay.maximumSize());
    Click(Qt::LeftButton);
    EXPECT_FALSE(mDisplay.IsBigDisplay());
    EXPECT_EQ(QSize(186, 36), mDisplay.maximumSize());
    EXPECT_EQ((std::vector<bool>{true, false}), told);

    // The owner's switch tells no one.
    mDisplay.SetBigDisplay(true);
    EXPECT_EQ(2u, told.size());
}

TEST_F(CTimecodeDisplayTest, PollingOnlyWhileShown)
{
    EXPECT_NE(0, mDisplay.GetPollTimerID());
    mDisplay.hide();
    EXPECT_EQ(0, mDisplay.GetPollTimerID());
    mDisplay.show();
    EXPECT_NE(0, mDisplay.GetPollTimerID());
}

TEST_F(CTimecodeDisplayTest, TheBigFontFillsTheWidget)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(22);
    mDisplay.setFont(font);
    mDisplay.SetBigDisplay(true);
    const QString text = QStringLiteral("01:02:03:04");
    const QString longer = QStringLiteral("-01:02:03:04");

    // Much wider than high: the height decides.
    mDisplay.resize(1500, 80);
    QFont fitted = mDisplay.FittedFont(text);
    QRect box = QFontMetrics(fitted).boundingRect(text + QLatin1Char('0'));
    EXPECT_LE(box.height(), 80);
    EXPECT_GE(box.height(), 60);
    EXPECT_LT(box.width(), 1500);

    // Tall and narrow: the width decides, and the "-" of a negative time
    // makes the font smaller so that it still fits.
    mDisplay.resize(300, 400);
    fitted = mDisplay.FittedFont(text);
    box = QFontMetrics(fitted).boundingRect(text + QLatin1Char('0'));
    EXPECT_LE(box.width(), 300);
    EXPECT_GE(box.width(), 240);
    EXPECT_LT(box.height(), 400);
    const QFont negative = mDisplay.FittedFont(longer);
    EXPECT_LT(negative.pixelSize(), fitted.pixelSize());
    EXPECT_LE(QFontMetrics(negative).boundingRect(longer + QLatin1Char('0')).width(), 300);
    // The widget's own font stays as set.
    EXPECT_EQ(22, mDisplay.font().pixelSize());
}

TEST_F(CTimecodeDisplayTest, TheTimecodeFontsDigitsStandCentredInEqualCellsAndFilled)
{
    mDisplay.setFont(LcdFont(22));
    ASSERT_EQ(QStringLiteral("KDA_LCD"), QFontInfo(mDisplay.font()).family());
    mUnit.Set(10, 0, 1, 19, 0, false, 2);
    struct stCase {
        bool mBig;
        std::function<bool(QRgb)> mLit;
        int mInset; // the small picture's frame
    };
    const stCase cases[] = {
        {false, [](QRgb inPixel) { return qGray(inPixel) >= 160; }, 4},
        {true, [](QRgb inPixel) { return qRed(inPixel) >= 128 && qGreen(inPixel) < 64; }, 0},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mBig ? "big" : "small");
        mDisplay.SetBigDisplay(c.mBig);
        if (c.mBig)
            mDisplay.resize(640, 120);
        const QImage image = mDisplay.grab().toImage();
        const QRect area = image.rect().adjusted(c.mInset, c.mInset, -c.mInset, -c.mInset);
        const std::vector<stGlyphBox> glyphs = Glyphs(image, area, c.mLit);
        // "10:00:01:19": eight digits and three colons.
        ASSERT_EQ(11u, glyphs.size());
        const int digits[] = {0, 1, 3, 4, 6, 7, 9, 10};
        // Within each pair the digits' centres are one cell apart, whatever
        // the digit, and the pairs are equally far apart.
        const double cell = glyphs[4].Centre() - glyphs[3].Centre();
        for (int pair = 0; pair < 4; ++pair) {
            const int first = digits[2 * pair];
            EXPECT_NEAR(cell, glyphs[first + 1].Centre() - glyphs[first].Centre(), 1.0) << "pair " << pair;
            if (pair > 0) {
                EXPECT_NEAR(glyphs[4].Centre() - glyphs[1].Centre(),
                            glyphs[first + 1].Centre() - glyphs[first - 2].Centre(), 1.0)
                    << "pair " << pair;
            }
        }
        // Solid strokes, not hairlines: the "0" at a quarter of its height
        // crosses its two upright strokes.
        const stGlyphBox& zero = glyphs[1];
        const int height = zero.mBottom - zero.mTop + 1;
        const int stroke = StrokeWidth(image, zero, zero.mTop + height / 4, c.mLit);
        EXPECT_GE(stroke, 2);
        EXPECT_GE(stroke * 100, height * 12) << stroke << " of " << height;
    }
}

} // namespace
