// Draws the widget library's pictures into a folder (default: "images").
// The PNGs are committed; run this only to change them:
//   ninja KvWidgetsDrawImages && ./libs/KvWidgets/KvWidgetsDrawImages <libs/KvWidgets/resources/images>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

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

// The scale in front of a group: ticks at the scale's points, -48 to 0 dB.
void DrawRuler(QPainter& p, int inWidth, int inHeight)
{
    const struct {
        double mFraction;
        const char* mText;
    } marks[] = {{0.0, "48"}, {0.05, ""}, {0.2, ""}, {0.3, "20"}, {0.6, "8"}, {1.0, "0"}};
    QFont font;
    font.setPixelSize(7);
    p.setFont(font);
    for (const auto& mark : marks) {
        const int y = (inHeight - 1) - static_cast<int>(mark.mFraction * (inHeight - 1));
        p.setPen(QColor(200, 200, 100));
        p.drawLine(inWidth - 4, y, inWidth - 2, y);
        if (*mark.mText) {
            const int top = std::min(std::max(y - 4, 0), inHeight - 8);
            p.drawText(QRect(0, top, inWidth - 4, 8), Qt::AlignRight | Qt::AlignVCenter,
                       QString::fromLatin1(mark.mText));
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
