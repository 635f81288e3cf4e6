#pragma once

class QImage;
class QPixmap;

// Free functions of the meter widgets, pure so that they can be tested
// without a window.
namespace NKorvid {

// 2 raised to (floor(log2 x) + 1): always greater than x (64 gives 128, 12
// gives 16).
int RoundUpToNearestPowerOf2(int inX);

// Piecewise-linear interpolation over the points (xs[k], ys[k]), k = 0..n:
// the first segment whose upper x exceeds x is used; x at or beyond xs[n]
// gives ys[n].
float Interpolate(float inX, const float* inXs, const float* inYs, int inN);

// The meter scale: the height fraction (0.0 to 1.0) of a level in dB.
double ScaleFraction(double inDB);
// Lit rows of a meter inHeight pixels high at a level, counted from the bottom.
int LevelPixels(double inDB, int inHeight);
// The lowest row of the 2-pixel peak band, counted from the bottom.
int PeakBandRow(double inDB, int inHeight);

// Darkens the columns toward both side edges (a 32-bit image; others stay
// as they are): brightness divided by 1.5 at the edges, unchanged in the
// middle.
void MirroredGradientDarken(QImage& ioImage);
void MirroredGradientDarken(QPixmap& ioPixmap);

// Registers the library's pictures (":/KvWidgets/images/"); again does nothing.
void InitResources();

} // namespace NKorvid
