// Draws the widget library's pictures into a folder (default: "images").
// The PNGs are committed; run this only to change them:
//   ninja KvWidgetsDrawImages && ./libs/KvWidgets/KvWidgetsDrawImages <libs/KvWidgets/resources/images>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString gFolder;

bool Save(const QString& inName, int inWidth, int inHeight, const std::function<void(QPainter&)>& inDraw)
{
    QImage image(inWidth, inHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        inDraw(p);
    }
    const QString path = gFolder + QLatin1Char('/') + inName;
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The meter's colour at a height fraction (0 bottom, 1 top): green up to
// -8 dB (0.6 of the scale), amber to -2 dB, red above.
QColor ZoneColour(double inFraction, bool inLit)
{
    QColor colour = inFraction < 0.6    ? QColor(60, 220, 90)
                    : inFraction < 0.85 ? QColor(240, 200, 40)
                                        : QColor(240, 50, 40);
    if (!inLit)
        colour = QColor(colour.red() / 5 + 12, colour.green() / 5 + 12, colour.blue() / 5 + 12);
    return colour;
}

// One meter strip: a one-pixel dark frame and the zones inside, every row
// solid so that any lit height shows.
void DrawMeter(QPainter& p, int inWidth, int inHeight, bool inLit)
{
    p.fillRect(0, 0, inWidth, inHeight, QColor(8, 8, 8));
    for (int y = 0; y < inHeight; ++y) {
        const double fraction = static_cast<double>(inHeight - 1 - y) / (inHeight - 1);
        const QColor colour = ZoneColour(fraction, inLit);
        p.setPen(colour.darker(130));
        p.drawPoint(1, y);
        p.drawPoint(inWidth - 2, y);
        p.setPen(colour);
        p.drawLine(2, y, inWidth - 3, y);
    }
}

// Digits of 3 x 5 pixels and a minus of 2, drawn pixel by pixel: a font
// this small is a blur of grey, and its signs run into its digits.
const char* const kDigitRows[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
};
const int kDigitWidth = 3;
const int kDigitHeight = 5;
const int kMinusWidth = 2;

// A label such as "-48" whose last column is inRight and whose top row is
// inTop, one blank column between its signs.
void DrawLabel(QPainter& p, const QString& inText, int inRight, int inTop)
{
    int width = -1;
    for (QChar c : inText)
        width += (c == QLatin1Char('-') ? kMinusWidth : kDigitWidth) + 1;
    int x = inRight - width + 1;
    for (QChar c : inText) {
        if (c == QLatin1Char('-')) {
            p.drawLine(x, inTop + kDigitHeight / 2, x + kMinusWidth - 1, inTop + kDigitHeight / 2);
            x += kMinusWidth + 1;
            continue;
        }
        const char* const* rows = kDigitRows[c.digitValue()];
        for (int row = 0; row < kDigitHeight; ++row) {
            for (int column = 0; column < kDigitWidth; ++column) {
                if (rows[row][column] == '#')
                    p.drawPoint(x + column, inTop + row);
            }
        }
        x += kDigitWidth + 1;
    }
}

// The scale in front of a group: ticks at the scale's points, -48 to 0 dB,
// each label a blank column away from its tick and wholly inside the picture.
void DrawRuler(QPainter& p, int inWidth, int inHeight)
{
    const struct {
        double mFraction;
        const char* mText;
    } marks[] = {{0.0, "-48"}, {0.05, ""}, {0.2, ""}, {0.3, "-20"}, {0.6, "-8"}, {1.0, "0"}};
    const int tickLeft = inWidth - 4;
    p.setPen(QColor(200, 200, 100));
    for (const auto& mark : marks) {
        const int y = (inHeight - 1) - static_cast<int>(mark.mFraction * (inHeight - 1));
        p.drawLine(tickLeft, y, inWidth - 2, y);
        if (*mark.mText) {
            const int top = std::min(std::max(y - kDigitHeight / 2, 0), inHeight - kDigitHeight);
            DrawLabel(p, QString::fromLatin1(mark.mText), tickLeft - 2, top);
        }
    }
}

void DrawTriangle(QPainter& p, bool inOpen)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (inOpen) {
        path.moveTo(0.5, 2.5);
        path.lineTo(8.5, 2.5);
        path.lineTo(4.5, 7.5);
    } else {
        path.moveTo(2.5, 0.5);
        path.lineTo(7.5, 4.5);
        path.lineTo(2.5, 8.5);
    }
    path.closeSubpath();
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(70, 70, 70));
    p.drawPath(path);
}

bool DrawAll()
{
    bool ok = true;
    ok &= Save("MBMeterOff.png", 12, 81, [](QPainter& p) { DrawMeter(p, 12, 81, false); });
    ok &= Save("MBMeterOn.png", 12, 81, [](QPainter& p) { DrawMeter(p, 12, 81, true); });
    ok &= Save("MBRuler.png", 15, 81, [](QPainter& p) { DrawRuler(p, 15, 81); });
    ok &= Save("MeterVMOff.png", 7, 140, [](QPainter& p) { DrawMeter(p, 7, 140, false); });
    ok &= Save("MeterVMOn.png", 7, 140, [](QPainter& p) { DrawMeter(p, 7, 140, true); });
    ok &= Save("expansion_triangle_closed.png", 9, 9, [](QPainter& p) { DrawTriangle(p, false); });
    ok &= Save("expansion_triangle_open.png", 9, 9, [](QPainter& p) { DrawTriangle(p, true); });
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("images");
    if (!QDir().mkpath(gFolder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(gFolder));
        return 1;
    }
    return DrawAll() ? 0 : 1;
}
