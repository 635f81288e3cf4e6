// The level meter, its pure functions and its pixels, and the meter row.
#include "Meter.h"
#include "ExpansionButton.h"
#include "GLDriverPin.h"
#include "KvMeterUtils.h"
#include "MeterGroupLabel.h"
#include "MeterRow.h"
#include "ParmManager.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

using namespace NKorvid;

namespace {

// Shows a widget and waits until it is on screen (its GL context made).
bool ShowExposed(QWidget& ioWidget)
{
    ioWidget.show();
    // The result of the wait is returned, so a window that never becomes exposed fails the
    // caller's assertion.
    const bool exposed =
        NKDATest::WaitUntil([&ioWidget]() { return ioWidget.windowHandle() && ioWidget.windowHandle()->isExposed(); });
    // Lets events queued by showing the widget run before the test uses it.
    QCoreApplication::processEvents();
    NKDATest::PinGLDrivers();
    return exposed;
}

// Level and peak parameters as the application registers them (ids 10, 11:
// -100 to 0 dB over 10 consoles by 102 meters).
void RegisterLevelParms()
{
    CParmManager* manager = CParmManager::Instance();
    // The manager is a single shared instance, so each parm is created only the first time any
    // test asks for it.
    for (int id : {10, 11}) {
        if (!manager->IsParmCreated(id))
            manager->CreateParm(CParmInfo(id, id == 10 ? "Regular Meter" : "Peak Meter", CParmVal(-100.0),
                                          CParmVal(0.0), CParmVal(-100.0), CIndex(10, 102), CParmLabel(L"dB")));
    }
}

TEST(MeterUtilsTest, PowerOfTwoAboveEveryWidth)
{
    // The result is the smallest power of two strictly above the input: 64 gives 128, 1 gives 2
    // and 0 gives 1.
    const struct {
        int mIn, mOut;
    } cases[] = {{64, 128}, {12, 16}, {81, 128}, {15, 16}, {1, 2}, {7, 8}, {140, 256}, {0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundUpToNearestPowerOf2(c.mIn), c.mOut) << c.mIn;
}

TEST(MeterUtilsTest, InterpolationOverTheBackgroundPoints)
{
    // Piecewise linear: 0.6 lies 0.4 of the way from 0.5 to 0.75, so 0.7 + 0.4 × 0.2 = 0.78;
    // inputs past the last point give its value, 1.0.
    const float xs[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    const float ys[] = {0.0f, 0.4f, 0.7f, 0.9f, 1.0f};
    const struct {
        float mX, mY;
    } cases[] = {{0.0f, 0.0f},    {0.125f, 0.2f}, {0.25f, 0.4f}, {0.6f, 0.78f},
                 {0.99f, 0.996f}, {1.0f, 1.0f},   {3.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(Interpolate(c.mX, xs, ys, 4), c.mY, 1e-5) << c.mX;
}

TEST(MeterUtilsTest, ScaleInPixelsOfAnEightyOnePixelMeter)
{
    // The peak band row is always two below the lit count, but never below 0: 24 lit gives row 22,
    // while 2 or 0 lit give row 0.
    const struct {
        double mDB;
        int mLit;
        int mPeakRow;
    } cases[] = {
        {-48.0, 0, 0},   {-45.0, 2, 0},  {-42.0, 4, 2},  {-28.0, 16, 14},
        {-20.0, 24, 22}, {-8.0, 48, 46}, {-4.0, 64, 62}, {0.0, 81, 79},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LevelPixels(c.mDB, 81), c.mLit) << c.mDB;
        EXPECT_EQ(PeakBandRow(c.mDB, 81), c.mPeakRow) << c.mDB;
    }
}

TEST(MeterUtilsTest, EdgesDarkenedMiddleKept)
{
    QImage image(100, 3, QImage::Format_ARGB32);
    image.fill(QColor(150, 120, 90));
    // The middle column keeps its colour while the edges are darkened, the left by darker(150) and
    // the right by about darker(149).
    MirroredGradientDarken(image);
    EXPECT_EQ(QColor(image.pixel(50, 1)), QColor(150, 120, 90));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(150, 120, 90).darker(150));
    // Only the value is compared at the right edge, where the darkening is one step short of the
    // left edge's.
    EXPECT_EQ(QColor(image.pixel(99, 2)).value(), QColor(150, 120, 90).darker(149).value());
    QImage indexed(10, 2, QImage::Format_Indexed8);
    indexed.setColorCount(1);
    indexed.setColor(0, qRgb(150, 120, 90));
    indexed.fill(0);
    MirroredGradientDarken(indexed); // lesser depth: left as it is
    EXPECT_EQ(QColor(indexed.pixel(0, 0)), QColor(150, 120, 90));
}

TEST(MeterTest, GeometryOfBridgeRows)
{
    // Each group is a 15-pixel ruler plus 18 pixels per meter, with an 18-pixel gap between
    // groups: 3 × 159 + 2 × 18 = 513, and channel 8 starts at 159 + 18 + 15 = 192.
    CMeter row(nullptr, 24, 8, -1, 1, 0, 0, 0);
    EXPECT_EQ(row.GetRowWidth(), 513);
    EXPECT_EQ(row.size(), QSize(513, 81));
    EXPECT_EQ(row.GetChannelX(0), 15);
    EXPECT_EQ(row.GetChannelX(1), 33);
    EXPECT_EQ(row.GetChannelX(8), 192);
    EXPECT_EQ(row.GetGroupWidth(0), 15 + 8 * 18);
    // 36 meters in groups of 8 leave 4 meters for the fifth group, so it is narrower.
    CMeter partial(nullptr, 36, 8, -1, 1, 0, 0, 0);
    EXPECT_EQ(partial.GetGroupWidth(4), 15 + 4 * 18);
    CMeter master(nullptr, 2, 2, -1, 1, 0, 0, 0);
    EXPECT_EQ(master.GetRowWidth(), 51);
    // Built with 0 in place of 1, the meter has no ruler and 10 pixels per meter at a height of
    // 140.
    CMeter plain(nullptr, 4, 4, -1, 0, 0, 0, 0);
    EXPECT_EQ(plain.size(), QSize(4 * 10, 140));
    EXPECT_EQ(plain.RulerWidth(), 0);
}

TEST(MeterTest, ValuesLimitedToTheRangeAndDroppedWhileHidden)
{
    CMeter meter(nullptr, 2, 2, -1, 1, 0, 0, 0);
    // A meter not yet shown ignores the value and keeps the minimum, -100.
    meter.SetMeterValue(-10.0, 0);
    EXPECT_EQ(meter.GetMeterValue(0), -100.0); // hidden: dropped
    ASSERT_TRUE(ShowExposed(meter));
    meter.SetMeterValue(-10.0, 0);
    meter.SetPeak(5.0, 0);
    // Values outside -100 to 0 are clamped: the peak of 5 reads back as 0 and the level of -120 as
    // -100.
    meter.SetMeterValue(-120.0, 1);
    EXPECT_EQ(meter.GetMeterValue(0), -10.0);
    EXPECT_EQ(meter.GetPeak(0), 0.0);
    EXPECT_EQ(meter.GetMeterValue(1), -100.0);
}

// The meters' pixels, as OpenGL drew them.
class MeterPixelsTest : public ::testing::Test
{
protected:
    static QImage Picture(const char* inName)
    {
        // Converted to RGB32 so its pixels compare directly with the framebuffer grab converted
        // the same way.
        InitResources();
        return QImage(QString::fromLatin1(":/KvWidgets/images/") + QString::fromLatin1(inName))
            .convertToFormat(QImage::Format_RGB32);
    }

    // Whether column inX of the grab shows the on (lit) or off picture at
    // row inRowFromBottom, comparing the picture's column 5.
    static QRgb At(const QImage& inGrab, int inX, int inRowFromBottom)
    {
        // Rows are counted from the bottom, and the alpha is forced to opaque so only the colour
        // is compared.
        return inGrab.pixel(inX, inGrab.height() - 1 - inRowFromBottom) | 0xFF000000u;
    }
};

TEST_F(MeterPixelsTest, LevelsAndPeakBandsDrawnPixelExact)
{
    const QImage on = Picture("MBMeterOn.png");
    const QImage off = Picture("MBMeterOff.png");
    ASSERT_EQ(on.size(), QSize(12, 81));
    const int H = 81;
    // Column 5 of the 12-pixel-wide pictures stands for every column of a meter; rows are counted
    // from the bottom.
    auto onAt = [&](int row) { return on.pixel(5, H - 1 - row); };
    auto offAt = [&](int row) { return off.pixel(5, H - 1 - row); };

    // Five meters in one group of 8, so all five share the single ruler at the left.
    CMeter meter(nullptr, 5, 8, -1, 1, 0, 0, 0);
    ASSERT_TRUE(ShowExposed(meter));
    meter.SetMeterValue(-20.0, 0); // 24 pixels
    meter.SetMeterValue(-45.0, 1); // 2 pixels
    meter.SetMeterValue(0.0, 2);   // all
    meter.SetMeterValue(-48.0, 3); // nothing lit
    meter.SetPeak(0.0, 3);         // band at rows 79, 80
    meter.SetPeak(-46.0, 4);       // below 2 pixels: rows 0, 1
    // The grab must be exactly one row wide and 81 pixels tall, or the row indices below would not
    // line up with the pictures.
    const QImage grab = meter.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grab.size(), QSize(meter.GetRowWidth(), 81));

    // Column 5 inside each meter, matching the column read from the pictures.
    auto column = [&](int channel) { return meter.GetChannelX(channel) + 5; };
    for (int row = 0; row < H; ++row) {
        EXPECT_EQ(At(grab, column(0), row), row < 24 ? onAt(row) : offAt(row)) << "-20 dB, row " << row;
        EXPECT_EQ(At(grab, column(1), row), row < 2 ? onAt(row) : offAt(row)) << "-45 dB, row " << row;
        EXPECT_EQ(At(grab, column(2), row), onAt(row)) << "0 dB, row " << row;
        const QColor band = QColor(onAt(row));
        // A peak band is expected as the on picture at 60 percent brightness, compared within 2
        // per component since the blend may round differently.
        const QRgb dimmed = qRgb(band.red() * 6 / 10, band.green() * 6 / 10, band.blue() * 6 / 10);
        const QColor seen3(At(grab, column(3), row));
        if (row >= 79) {
            EXPECT_NEAR(seen3.red(), qRed(dimmed), 2) << row;
            EXPECT_NEAR(seen3.green(), qGreen(dimmed), 2) << row;
        } else {
            EXPECT_EQ(seen3.rgb(), offAt(row)) << "peak at 0 dB, row " << row;
        }
        const QColor seen4(At(grab, column(4), row));
        // -46 dB lies between -48 and -45, so it lights fewer than 2 pixels and its band falls on
        // rows 0 and 1.
        if (row <= 1)
            EXPECT_NEAR(seen4.green(), qGreen(dimmed), 2) << row;
        else
            EXPECT_EQ(seen4.rgb(), offAt(row)) << "low peak, row " << row;
    }
    // The ruler in front of the group, as drawn.
    const QImage ruler = Picture("MBRuler.png");
    // The first 15 columns of the grab must equal MBRuler.png exactly, alpha aside.
    for (int x = 0; x < 15; ++x) {
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(grab.pixel(x, y) | 0xFF000000u, ruler.pixel(x, y)) << x << "," << y;
    }
}

// The ruler's labels: each a band of lit rows left of the ticks, split into
// signs by blank columns.
struct stRulerLabel {
    // Rows of the picture, counted from the top, inclusive.
    int mTop;
    int mBottom;
    std::vector<std::pair<int, int>> mSigns; // first and last row of each sign, left to right
};

std::vector<stRulerLabel> RulerLabels(const QImage& inRuler, int inTextWidth)
{
    // A pixel counts as lit when its alpha is at least 128.
    auto lit = [&inRuler](int x, int y) { return qAlpha(inRuler.pixel(x, y)) >= 128; };
    std::vector<stRulerLabel> labels;
    for (int y = 0; y < inRuler.height(); ++y) {
        bool any = false;
        for (int x = 0; x < inTextWidth; ++x)
            any = any || lit(x, y);
        if (!any)
            continue;
        // A new label starts whenever the previous lit row is not the one just above.
        if (labels.empty() || labels.back().mBottom != y - 1)
            labels.push_back(stRulerLabel{y, y, {}});
        labels.back().mBottom = y;
    }
    for (stRulerLabel& label : labels) {
        bool inSign = false;
        for (int x = 0; x < inTextWidth; ++x) {
            // Topmost and bottommost lit row of this column within the label, or -1 when the
            // column is blank.
            int top = -1;
            int bottom = -1;
            for (int y = label.mTop; y <= label.mBottom; ++y) {
                if (lit(x, y)) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            }
            if (top < 0) {
                inSign = false;
                continue;
            }
            // A blank column ends a sign, so the next lit column starts a new one; the sign's rows
            // grow to cover every column it spans.
            if (!inSign)
                label.mSigns.emplace_back(top, bottom);
            inSign = true;
            label.mSigns.back().first = std::min(label.mSigns.back().first, top);
            label.mSigns.back().second = std::max(label.mSigns.back().second, bottom);
        }
    }
    return labels;
}

TEST(MeterTest, RulerLabelsStandClearOfTheirTicksAndInsideThePicture)
{
    InitResources();
    const QImage ruler =
        QImage(QStringLiteral(":/KvWidgets/images/MBRuler.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(QSize(15, 81), ruler.size());
    // Ticks in the columns 11 to 13; column 10 stays dark, so that no tick
    // runs into a label.
    const int tickLeft = ruler.width() - 4;
    // The ruler is 15 wide, so the ticks start at column 11 and column 10 must be dark in every
    // row.
    for (int y = 0; y < ruler.height(); ++y)
        ASSERT_LT(qAlpha(ruler.pixel(tickLeft - 1, y)), 128) << "row " << y;

    // Labels are looked for only in columns 0 to 9, left of the dark column.
    const std::vector<stRulerLabel> labels = RulerLabels(ruler, tickLeft - 1);
    // 0, -8, -20 and -48 dB, top to bottom.
    ASSERT_EQ(4u, labels.size());
    // The bottom label sets the height every other label must match.
    const int height = labels.back().mBottom - labels.back().mTop + 1;
    // Signs per label: "0" has one, "-8" two, and "-20" and "-48" three.
    const size_t signs[] = {1, 2, 3, 3};
    for (size_t i = 0; i < labels.size(); ++i) {
        const stRulerLabel& label = labels[i];
        SCOPED_TRACE(i);
        // Every label whole: as tall as the others, the top one not cut by
        // the picture's edge.
        EXPECT_EQ(height, label.mBottom - label.mTop + 1);
        ASSERT_EQ(signs[i], label.mSigns.size());
        // A minus: one row, in the middle, apart from the digits.
        if (i > 0) {
            EXPECT_EQ(label.mSigns[0].first, label.mSigns[0].second);
            // The minus sits on the label's middle row, e.g. row mTop + 3 for a label 7 rows tall.
            EXPECT_EQ(label.mTop + height / 2, label.mSigns[0].first);
        }
        for (size_t sign = i > 0 ? 1 : 0; sign < label.mSigns.size(); ++sign)
            EXPECT_EQ(std::make_pair(label.mTop, label.mBottom), label.mSigns[sign]) << "digit " << sign;
    }
}

TEST(MeterRowTest, GroupLabelsOfAThirtySixMeterRow)
{
    RegisterLevelParms();
    // 36 meters in groups of 8 make 5 labels, the last with 4 meters; numbering starts after 64,
    // so the first reads 65 - 72 and the last 97 - 100.
    CMeterRow row(nullptr, QStringLiteral("MIXER AND AUX BUSS"), 36, 8, 64, 0, 10, 11, -1);
    const std::vector<CMeterGroupLabel*>& labels = row.GetGroupLabels();
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0]->GetLabel(), QStringLiteral("65 - 72"));
    EXPECT_EQ(labels[4]->GetLabel(), QStringLiteral("97 - 100"));
    row.SetGroupLabel(4, QStringLiteral("Aux 9 - 12"));
    EXPECT_EQ(labels[4]->GetLabel(), QStringLiteral("Aux 9 - 12"));
    EXPECT_EQ(row.GetMaster(), nullptr);

    // 24 meters make three group labels, and the master adds a fourth, labelled L R.
    CMeterRow withMaster(nullptr, QStringLiteral("CHANNELS 1 - 24"), 24, 8, 0, 0, 10, 11, 72);
    ASSERT_EQ(withMaster.GetGroupLabels().size(), 4u);
    EXPECT_EQ(withMaster.GetGroupLabels().back()->GetLabel(), QStringLiteral("L R"));
    EXPECT_TRUE(withMaster.IsMasterShown());
    withMaster.HideMaster();
    EXPECT_FALSE(withMaster.IsMasterShown());
}

TEST(MeterRowTest, NarrowLabelHasNoSideLines)
{
    CMeterGroupLabel wide(nullptr, 8, 0, 144);
    EXPECT_TRUE(wide.HasSideLines());
    // The narrow label is sized from the width of its own text in its own font, so the test holds
    // for any font.
    const int textWidth = QFontMetrics(wide.font()).horizontalAdvance(QStringLiteral("1 - 8"));
    CMeterGroupLabel narrow(nullptr, 8, 0, textWidth + 14); // less than text plus 16
    // The text is centred with integer halves: for a text 30 pixels wide the label is 44 wide and
    // the text starts at 22 - 15 = 7.
    EXPECT_EQ(narrow.GetStringStart(), (textWidth + 14) / 2 - textWidth / 2);
    EXPECT_FALSE(narrow.HasSideLines());
}

TEST(MeterRowTest, ExpansionSignalledOncePerChangeAndAlwaysOnSet)
{
    RegisterLevelParms();
    CMeterRow row(nullptr, QStringLiteral("CHANNELS 1 - 24"), 24, 8, 0, 0, 10, 11, 72);
    ASSERT_TRUE(ShowExposed(row));
    std::vector<bool> spy;
    QObject::connect(&row, &CMeterRow::ExpandStateChange, [&spy](bool inExpanded) { spy.push_back(inExpanded); });
    // The row starts expanded, so one click collapses it and signals false once.
    const int expandedHeight = row.height();
    row.GetButton()->click(); // as a click on the title does
    ASSERT_EQ(spy.size(), 1u);
    EXPECT_FALSE(spy[0]);
    EXPECT_FALSE(row.IsExpanded());
    EXPECT_LT(row.height(), expandedHeight);
    // Setting the state it already has still emits the signal, and setting true restores the
    // expanded height and checks the button.
    row.SetExpand(false); // the same state: signalled all the same
    ASSERT_EQ(spy.size(), 2u);
    row.SetExpand(true);
    ASSERT_EQ(spy.size(), 3u);
    EXPECT_TRUE(row.GetButton()->isChecked());
    EXPECT_EQ(row.height(), expandedHeight);
}

} // namespace
