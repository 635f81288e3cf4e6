// Draws the transport buttons' and the timecode display's pictures into a
// folder (default: the images folder beside this tool's folder). The PNGs are
// committed; run this only to change them:
//   ninja KvDrawTransportImages && ./libs/KvWidgets/KvDrawTransportImages <libs/KvWidgets/resources/images>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// Set by main before any picture is drawn; Save writes every file into it.
QString gFolder;

// Draws one picture on a transparent canvas with antialiasing on, then writes it as a PNG; the
// painter is ended by its scope before the image is saved. On a write failure it prints the path
// and returns false, and the caller goes on.
bool Save(const QString& inName, int inWidth, int inHeight, const std::function<void(QPainter&)>& inDraw)
{
    QImage image(inWidth, inHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        inDraw(p);
    }
    const QString path = gFolder + QLatin1Char('/') + inName;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A rounded key, dark when off; lit keys glow in the symbol's colour.
void DrawKey(QPainter& p, int inWidth, int inHeight, bool inLit, const QColor& inGlow)
{
    // Inset by 1.5 so that the 1.5-wide outline, which reaches 0.75 outside the path, stays inside
    // the picture.
    const QRectF key(1.5, 1.5, inWidth - 3.0, inHeight - 3.0);
    QLinearGradient body(0, 0, 0, inHeight);
    // A lit key runs from the glow lightened at the top to the glow darkened at the bottom, so one
    // colour per key sets its whole lit look.
    if (inLit) {
        body.setColorAt(0.0, inGlow.lighter(150));
        body.setColorAt(0.5, inGlow);
        body.setColorAt(1.0, inGlow.darker(170));
    } else {
        body.setColorAt(0.0, QColor(92, 98, 108));
        body.setColorAt(0.5, QColor(58, 62, 70));
        body.setColorAt(1.0, QColor(34, 37, 42));
    }
    p.setPen(QPen(QColor(14, 15, 18), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(key, 5, 5);
    // A thin highlight along the top, stronger on a lit key (alpha 120 against 50), kept 6 pixels
    // from each side to clear the corners of radius 5.
    p.setPen(QPen(QColor(255, 255, 255, inLit ? 120 : 50), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(6, 3), QPointF(inWidth - 6, 3));
}

// Dark symbols on a lit key, light ones on an unlit key.
QColor SymbolColour(bool inLit)
{
    return inLit ? QColor(20, 20, 20) : QColor(214, 218, 224);
}

// inX is the triangle's left edge and inY its vertical centre; it is inSize high and 0.8 of that
// wide. For Play on a 43 by 31 key, size 14 at x 16.5 spans x 16.5 to 27.7 and y 8.5 to 22.5.
void Triangle(QPainter& p, double inX, double inY, double inSize, bool inRight)
{
    QPainterPath path;
    if (inRight) {
        path.moveTo(inX, inY - inSize / 2);
        path.lineTo(inX + inSize * 0.8, inY);
        path.lineTo(inX, inY + inSize / 2);
    } else {
        path.moveTo(inX + inSize * 0.8, inY - inSize / 2);
        path.lineTo(inX, inY);
        path.lineTo(inX + inSize * 0.8, inY + inSize / 2);
    }
    path.closeSubpath();
    p.drawPath(path);
}

// One key: mStem names both of its files, and mSymbol draws the sign with the brush already set,
// given the key's width and height.
struct stButton {
    const char* mStem;
    int mWidth;
    QColor mGlow;
    std::function<void(QPainter&, int, int)> mSymbol;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                       : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("images"));
    QDir().mkpath(gFolder);

    const QColor green(96, 214, 120);
    const QColor amber(240, 178, 64);
    const QColor red(236, 64, 56);
    // Every key is 31 pixels high; RTZ and Record are 49 wide, the others 43.
    const stButton buttons[] = {
        {"RTZ", 49, amber,
         [](QPainter& p, int w, int h) {
             p.drawRect(QRectF(w / 2.0 - 10, h / 2.0 - 6, 2.5, 12));
             Triangle(p, w / 2.0 - 6, h / 2.0, 12, false);
             Triangle(p, w / 2.0 + 2, h / 2.0, 12, false);
         }},
        {"Rewind", 43, amber,
         [](QPainter& p, int w, int h) {
             // Each triangle is 9.6 wide and the second starts 8.5 further right, so the pair
             // overlaps slightly.
             Triangle(p, w / 2.0 - 9, h / 2.0, 12, false);
             Triangle(p, w / 2.0 - 0.5, h / 2.0, 12, false);
         }},
        {"FF", 43, amber,
         [](QPainter& p, int w, int h) {
             Triangle(p, w / 2.0 - 9, h / 2.0, 12, true);
             Triangle(p, w / 2.0 - 0.5, h / 2.0, 12, true);
         }},
        {"Stop", 43, amber,
         [](QPainter& p, int w, int h) { p.drawRect(QRectF(w / 2.0 - 5.5, h / 2.0 - 5.5, 11, 11)); }},
        {"Play", 43, green, [](QPainter& p, int w, int h) { Triangle(p, w / 2.0 - 5, h / 2.0, 14, true); }},
        {"Record", 49, red, [](QPainter& p, int w, int h) { p.drawEllipse(QPointF(w / 2.0, h / 2.0), 6.5, 6.5); }},
    };
    bool ok = true;
    for (const stButton& button : buttons) {
        // Each key is drawn unlit as <stem>.png and lit as <stem>Active.png.
        for (const bool lit : {false, true}) {
            const QString name = QString::fromLatin1(button.mStem) + (lit ? QStringLiteral("Active") : QString()) +
                                 QStringLiteral(".png");
            // Save stays before && so that every picture is still written after an earlier
            // failure; ok only records that one failed.
            ok = Save(name, button.mWidth, 31,
                      [&](QPainter& p) {
                          DrawKey(p, button.mWidth, 31, lit, button.mGlow);
                          p.setPen(Qt::NoPen);
                          // An unlit Record key keeps a red dot; every other unlit symbol is light
                          // grey.
                          p.setBrush(button.mStem == std::string("Record") && !lit ? QColor(210, 60, 52)
                                                                                   : SymbolColour(lit));
                          button.mSymbol(p, button.mWidth, 31);
                      }) &&
                 ok;
        }
    }
    // The small display's face: a dark recessed glass in a brushed frame.
    ok = Save(QStringLiteral("timecode.png"), 186, 36,
              [](QPainter& p) {
                  QLinearGradient frame(0, 0, 0, 36);
                  frame.setColorAt(0.0, QColor(120, 126, 136));
                  frame.setColorAt(1.0, QColor(52, 56, 62));
                  p.setPen(Qt::NoPen);
                  p.setBrush(frame);
                  p.drawRoundedRect(QRectF(0, 0, 186, 36), 6, 6);
                  // The glass is inset 3 pixels on each side of the 186 by 36 frame, with a
                  // smaller corner radius.
                  QLinearGradient glass(0, 3, 0, 33);
                  glass.setColorAt(0.0, QColor(6, 10, 14));
                  glass.setColorAt(1.0, QColor(26, 32, 40));
                  p.setBrush(glass);
                  p.drawRoundedRect(QRectF(3, 3, 180, 30), 4, 4);
              }) &&
         ok;
    return ok ? 0 : 1;
}
