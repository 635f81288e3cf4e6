/*
 * Helpers for the meter widgets: a piecewise-linear dB scale shared by level and peak drawing, a
 * darkening of pictures that grows toward both side edges, a power-of-two rounding for texture
 * sizes, and a one-time registration of the library's resource tree.
 */
#include "KvMeterUtils.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitKvWidgetsTree()
{
    Q_INIT_RESOURCE(KvWidgets);
}

namespace NKorvid {

namespace {

// The scale's points: (dB, height fraction), strictly rising.
const double sScaleDB[] = {-48.0, -42.0, -28.0, -20.0, -8.0, 0.0};
const double sScalePos[] = {0.0, 0.05, 0.2, 0.3, 0.6, 1.0};
const int kScalePoints = 6;

} // namespace

// Returns the smallest power of two strictly above inX: 81 gives 128, 16 gives 32, and zero or a
// negative value gives 1.
int RoundUpToNearestPowerOf2(int inX)
{
    int power = 1;
    while (power <= inX)
        power <<= 1;
    return power;
}

// Linear interpolation over inN + 1 points, so both arrays need inN + 1 entries. It uses the first
// segment whose right end lies above inX, extends the first segment below inXs[0], and returns
// inYs[inN] at or past the last point.
float Interpolate(float inX, const float* inXs, const float* inYs, int inN)
{
    for (int k = 1; k <= inN; ++k) {
        if (inXs[k] > inX) {
            return inYs[k - 1] + (inYs[k] - inYs[k - 1]) * (inX - inXs[k - 1]) / (inXs[k] - inXs[k - 1]);
        }
    }
    return inYs[inN];
}

// Interpolates on the segment whose upper point is the first at or above inDB, then clamps to
// 0..1. For -14 dB: 0.3 + 0.3 * 6 / 12 = 0.45; anything above 0 dB gives 1.
double ScaleFraction(double inDB)
{
    for (int j = 1; j < kScalePoints; ++j) {
        if (sScaleDB[j] >= inDB) {
            const double s = sScalePos[j - 1] + (sScalePos[j] - sScalePos[j - 1]) * (inDB - sScaleDB[j - 1]) /
                                                    (sScaleDB[j] - sScaleDB[j - 1]);
            return std::min(std::max(s, 0.0), 1.0);
        }
    }
    return 1.0;
}

int LevelPixels(double inDB, int inHeight)
{
    return static_cast<int>(inHeight * ScaleFraction(inDB));
}

// The peak band's bottom row, two rows under the lit height and never below row 0: -8 dB on an
// 81-pixel strip gives 48 - 2 = 46.
int PeakBandRow(double inDB, int inHeight)
{
    return std::max(static_cast<int>(ScaleFraction(inDB) * inHeight) - 2, 0);
}

void MirroredGradientDarken(QImage& ioImage)
{
    if (ioImage.depth() != 32 || ioImage.width() < 2)
        return;
    static const float xs[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    static const float ys[] = {0.0f, 0.4f, 0.7f, 0.9f, 1.0f};
    const int width = ioImage.width();
    const int half = width / 2;
    for (int i = 0; i < width; ++i) {
        // Distance to the nearer side, so the columns darken symmetrically: factor 150 at the left
        // edge down to 100 (untouched) in the middle. For width 12, column 3 gives t 0.5, y 0.7
        // and factor 115.
        const int d = i < half ? i : width - i;
        const float t = static_cast<float>(d) / static_cast<float>(half);
        const float y = Interpolate(t, xs, ys, 4);
        const int factor = 100 + static_cast<int>((1.0f - y) * 50.0f);
        if (factor == 100)
            continue;
        for (int row = 0; row < ioImage.height(); ++row) {
            const QColor colour = QColor::fromRgba(ioImage.pixel(i, row));
            QColor darker = colour.darker(factor);
            darker.setAlpha(colour.alpha());
            ioImage.setPixel(i, row, darker.rgba());
        }
    }
}

void MirroredGradientDarken(QPixmap& ioPixmap)
{
    QImage image = ioPixmap.toImage();
    MirroredGradientDarken(image);
    ioPixmap = QPixmap::fromImage(image);
}

void InitResources()
{
    // A function-local static runs its initialiser once, so later calls do nothing.
    static const bool sDone = (InitKvWidgetsTree(), true);
    (void)sDone;
}

} // namespace NKorvid
