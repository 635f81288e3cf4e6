// Draws the application's pictures into a folder (default: the resources
// folder beside this tool's folder). The PNGs are committed; run this only to
// change them:  ninja KDADrawImages && ./app/KDADrawImages <app/resources/images>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

namespace {

// Output folder, set by main before DrawAll runs; Save joins each picture's name to it with '/'.
QString gFolder;

// Draws one picture through inDraw into a fresh image of the given size and writes it as PNG under
// gFolder; on failure it prints the path to stderr and returns false.
bool Save(const QString& inName, int inWidth, int inHeight, const std::function<void(QPainter&)>& inDraw)
{
    QImage image(inWidth, inHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first, and whatever the drawing leaves
    // untouched, such as the corners around rounded shapes, stays transparent.
    image.fill(Qt::transparent);
    {
        // The painter lives only in this block, so painting has ended before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        inDraw(p);
    }
    const QString path = gFolder + QLatin1Char('/') + inName;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

const QColor kPanelDark(38, 42, 48);
const QColor kPanelMid(70, 76, 86);
const QColor kAccent(92, 196, 120);
const QColor kAccentDark(40, 120, 64);
const QColor kAmber(236, 170, 60);

// Brushed metal: vertical strands of slightly varied grey. Wraps at the edges
// so that the picture tiles.
void DrawStrips(QPainter& p, int inWidth, int inHeight, int inBase)
{
    // A fixed seed gives the same strands on every run, so the committed PNG changes only when
    // this drawing does.
    QRandomGenerator rng(1600);
    // Without antialiasing, each one-pixel line fills exactly its own column instead of bleeding
    // into its neighbours.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int x = 0; x < inWidth; ++x) {
        // bounded(9) gives 0 to 8, so shades run from inBase - 4 to inBase + 4; with 196 that is
        // 192 to 200, and the blue channel reaches at most 205.
        const int shade = inBase + static_cast<int>(rng.bounded(9)) - 4;
        p.setPen(QColor(shade, shade + 2, shade + 5));
        p.drawLine(x, 0, x, inHeight - 1);
    }
    // One short strand per 40 pixels of area: 456 x 263 / 40 gives 2998 strands, all from the same
    // seeded sequence.
    for (int i = 0; i < inWidth * inHeight / 40; ++i) {
        const int x = static_cast<int>(rng.bounded(inWidth));
        const int y = static_cast<int>(rng.bounded(inHeight));
        // Strands are 4 to 23 pixels long and vary a little more than the background columns, from
        // inBase - 6 to inBase + 6.
        const int len = 4 + static_cast<int>(rng.bounded(20));
        const int shade = inBase + static_cast<int>(rng.bounded(13)) - 6;
        p.setPen(QColor(shade, shade + 2, shade + 5));
        p.drawLine(x, y, x, y + len);
        // A strand that runs past the bottom is drawn again, shifted up by the height: with height
        // 263, y 255 and length 20, the copy runs from -8 to 12. Columns need no such wrap because
        // x stays inside the width.
        if (y + len >= inHeight)
            p.drawLine(x, y - inHeight, x, y + len - inHeight);
    }
}

// Three fader tracks with caps and a row of meter dots: the program's mark.
void DrawConsoleMark(QPainter& p, const QRectF& inRect)
{
    const qreal w = inRect.width();
    const qreal h = inRect.height();
    const qreal positions[3] = {0.62, 0.35, 0.5};
    // Tracks sit at 25, 50 and 75 percent of the width; each is 5 percent wide and spans 12 to 88
    // percent of the height.
    for (int i = 0; i < 3; ++i) {
        const qreal cx = inRect.left() + w * (0.25 + 0.25 * i);
        const QRectF track(cx - w * 0.025, inRect.top() + h * 0.12, w * 0.05, h * 0.76);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(15, 17, 20));
        p.drawRoundedRect(track, w * 0.02, w * 0.02);
        // Each cap's centre sits at its positions fraction along the track: 0.12 + 0.76 * 0.62
        // puts the first at 59 percent of the height.
        const qreal capY = inRect.top() + h * (0.12 + 0.76 * positions[i]);
        const QRectF cap(cx - w * 0.09, capY - h * 0.055, w * 0.18, h * 0.11);
        QLinearGradient g(cap.topLeft(), cap.bottomLeft());
        g.setColorAt(0, QColor(235, 238, 242));
        g.setColorAt(1, QColor(150, 156, 166));
        p.setBrush(g);
        p.drawRoundedRect(cap, w * 0.02, w * 0.02);
        p.setPen(QPen(QColor(60, 64, 70), qMax<qreal>(1.0, h * 0.01)));
        p.drawLine(QPointF(cap.left() + 2, capY), QPointF(cap.right() - 2, capY));
    }
}

void DrawIcon(QPainter& p, int inSize)
{
    // The panel is inset 4 percent on each side so that its rounded outline and 2 percent pen stay
    // inside the image; at 128 it runs from 5.12 to 122.88.
    const QRectF r(inSize * 0.04, inSize * 0.04, inSize * 0.92, inSize * 0.92);
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, kPanelMid);
    bg.setColorAt(1, kPanelDark);
    p.setPen(QPen(QColor(20, 22, 26), inSize * 0.02));
    p.setBrush(bg);
    p.drawRoundedRect(r, inSize * 0.18, inSize * 0.18);
    // The mark stops 0.2 of the size above the panel's bottom, which leaves room for the meter
    // dots.
    DrawConsoleMark(p, r.adjusted(inSize * 0.06, inSize * 0.08, -inSize * 0.06, -inSize * 0.2));
    // A meter strip along the bottom, green to amber.
    const int dots = 8;
    for (int i = 0; i < dots; ++i) {
        const qreal d = inSize * 0.07;
        // Spreads the dots evenly between 0.12 of the size inside each edge; at 128 the first
        // starts at 20.48, the step is 78.08 / 7 = 11.15, and the last ends at 107.52.
        const qreal x = r.left() + inSize * 0.12 + i * (r.width() - inSize * 0.24 - d) / (dots - 1);
        p.setPen(Qt::NoPen);
        // Six green dots, then two amber ones.
        p.setBrush(i < 6 ? kAccent : kAmber);
        p.drawEllipse(QRectF(x, r.bottom() - inSize * 0.15, d, d));
    }
}

void DrawArrow(QPainter& p, int inSize, bool inRight, const QColor& inFill, const QColor& inEdge)
{
    const qreal s = inSize;
    QPainterPath path;
    // A right-pointing arrow: a shaft from 8 to 52 percent of the width, then a head from 14 to 86
    // percent of the height with its tip at 92 percent.
    path.moveTo(s * 0.08, s * 0.36);
    path.lineTo(s * 0.52, s * 0.36);
    path.lineTo(s * 0.52, s * 0.14);
    path.lineTo(s * 0.92, s * 0.5);
    path.lineTo(s * 0.52, s * 0.86);
    path.lineTo(s * 0.52, s * 0.64);
    path.lineTo(s * 0.08, s * 0.64);
    path.closeSubpath();
    // Translating by s and then scaling by -1 maps each x to s - x, so at size 48 the tip moves
    // from 44.16 to 3.84.
    if (!inRight) {
        QTransform mirror;
        mirror.translate(s, 0);
        mirror.scale(-1, 1);
        path = mirror.map(path);
    }
    QLinearGradient g(0, s * 0.14, 0, s * 0.86);
    g.setColorAt(0, inFill.lighter(135));
    g.setColorAt(1, inFill);
    p.setPen(QPen(inEdge, s * 0.04, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(path);
}

void DrawCard(QPainter& p, const QRectF& inRect)
{
    QPainterPath card;
    // A card outline whose top-left corner is cut, from 20 percent down the left side to 25
    // percent along the top.
    card.moveTo(inRect.left(), inRect.top() + inRect.height() * 0.2);
    card.lineTo(inRect.left() + inRect.width() * 0.25, inRect.top());
    card.lineTo(inRect.right(), inRect.top());
    card.lineTo(inRect.right(), inRect.bottom());
    card.lineTo(inRect.left(), inRect.bottom());
    card.closeSubpath();
    p.setPen(QPen(QColor(30, 34, 40), inRect.width() * 0.05));
    p.setBrush(QColor(60, 110, 190));
    p.drawPath(card);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 200, 90));
    // Four contacts at 32, 48, 64 and 80 percent of the width, each 9 percent wide, so the last
    // ends at 89 percent, clear of the right edge.
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(inRect.left() + inRect.width() * (0.32 + 0.16 * i), inRect.top() + inRect.height() * 0.06,
                          inRect.width() * 0.09, inRect.height() * 0.2));
    }
}

void DrawFolder(QPainter& p, const QRectF& r, bool inOpen)
{
    const QColor edge(150, 110, 30);
    p.setPen(QPen(edge, 1));
    p.setBrush(QColor(240, 200, 90));
    QPainterPath back;
    back.moveTo(r.left(), r.top() + r.height() * 0.15);
    back.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.15);
    back.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.3);
    back.lineTo(r.right(), r.top() + r.height() * 0.3);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(252, 222, 120));
    // An open folder gets a slanted front leaf from 48 percent of the height; a closed one gets a
    // straight front from 42 percent that covers the back below the tab.
    if (inOpen) {
        QPainterPath front;
        front.moveTo(r.left() + r.width() * 0.15, r.top() + r.height() * 0.48);
        front.lineTo(r.right() + 0.5, r.top() + r.height() * 0.48);
        front.lineTo(r.right() - r.width() * 0.12, r.bottom());
        front.lineTo(r.left(), r.bottom());
        front.closeSubpath();
        p.drawPath(front);
    } else {
        p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.42, r.width(), r.height() * 0.58));
    }
}

void DrawProject(QPainter& p, bool inCurrent, bool inLocked)
{
    // A sheet with a fader line on it; the current project is drawn green.
    const QRectF sheet(2.5, 1.5, 10, 13);
    // Coordinates are fixed for a 16 pixel image; the half-pixel sheet corner puts each one-pixel
    // pen line on pixel centres, so the edges come out sharp under antialiasing.
    p.setPen(QPen(QColor(60, 64, 72), 1));
    p.setBrush(inCurrent ? QColor(200, 240, 205) : QColor(245, 246, 248));
    p.drawRect(sheet);
    p.setPen(QPen(inCurrent ? kAccentDark : QColor(110, 116, 126), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(5 + 2.5 * i, 4), QPointF(5 + 2.5 * i, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(inCurrent ? kAccentDark : QColor(80, 86, 96));
    p.drawRect(QRectF(4, 8, 3, 1.6));
    p.drawRect(QRectF(6.5, 5.5, 3, 1.6));
    p.drawRect(QRectF(9, 9.5, 3, 1.6));
    // A padlock over the lower-right corner: drawArc counts in sixteenths of a degree, so 0 to 180
    // * 16 is the upper half circle of the shackle, and the amber body ends at 14.5, inside the
    // image.
    if (inLocked) {
        p.setPen(QPen(QColor(120, 80, 10), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(9.5, 7, 4.5, 5), 0, 180 * 16);
        p.setPen(QPen(QColor(120, 80, 10), 0.8));
        p.setBrush(kAmber);
        p.drawRect(QRectF(9, 9.5, 5.5, 5));
    }
}

void DrawToolbarCircle(QPainter& p, int inSize, bool inEnabled)
{
    // A 3 pixel margin keeps the 2 pixel pen inside the image; the gradient's centre is shifted up
    // and left by 12 percent of the size to give a highlight.
    const QRectF r(3, 3, inSize - 6, inSize - 6);
    QRadialGradient g(r.center() - QPointF(inSize * 0.12, inSize * 0.12), inSize * 0.6);
    g.setColorAt(0, inEnabled ? QColor(120, 200, 140) : QColor(190, 192, 196));
    g.setColorAt(1, inEnabled ? kAccentDark : QColor(130, 132, 138));
    p.setPen(QPen(inEnabled ? QColor(25, 80, 40) : QColor(110, 112, 118), 2));
    p.setBrush(g);
    p.drawEllipse(r);
}

void DrawChevron(QPainter& p, int inSize, qreal inAngle, bool inEnabled)
{
    // save and restore confine the translation and rotation to this arrow, so the caller's painter
    // is unchanged afterwards.
    p.save();
    p.translate(inSize / 2.0, inSize / 2.0);
    p.rotate(inAngle);
    QPainterPath path;
    const qreal s = inSize;
    // The arrow is drawn around the image centre and points left at angle 0; 180 turns it right,
    // and 90 turns it up, because rotation runs clockwise when y points down.
    path.moveTo(-s * 0.22, 0);
    path.lineTo(s * 0.04, -s * 0.24);
    path.lineTo(s * 0.04, -s * 0.1);
    path.lineTo(s * 0.24, -s * 0.1);
    path.lineTo(s * 0.24, s * 0.1);
    path.lineTo(s * 0.04, s * 0.1);
    path.lineTo(s * 0.04, s * 0.24);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(inEnabled ? QColor(250, 252, 250) : QColor(225, 226, 228));
    p.drawPath(path);
    p.restore();
}

void DrawTriangle(QPainter& p, bool inOpen)
{
    QPainterPath path;
    // For the 12 x 13 tree arrows: open points down, closed points right.
    if (inOpen) {
        path.moveTo(1, 3.5);
        path.lineTo(11, 3.5);
        path.lineTo(6, 10.5);
    } else {
        path.moveTo(3, 1.5);
        path.lineTo(10, 6.5);
        path.lineTo(3, 11.5);
    }
    path.closeSubpath();
    p.setPen(QPen(QColor(30, 34, 40), 1));
    p.setBrush(QColor(200, 206, 214));
    p.drawPath(path);
}

bool DrawAll()
{
    // ok &= lets every picture be attempted even after one fails, and the result is false if any
    // Save failed.
    bool ok = true;
    ok &= Save("splash.png", 348, 169, [](QPainter& p) {
        QLinearGradient bg(0, 0, 0, 169);
        bg.setColorAt(0, QColor(58, 64, 74));
        bg.setColorAt(1, QColor(22, 24, 28));
        p.setPen(QPen(QColor(12, 13, 15), 2));
        p.setBrush(bg);
        p.drawRect(QRectF(1, 1, 346, 167));
        p.save();
        p.translate(16, 24);
        DrawIcon(p, 112);
        p.restore();
        // The text uses whatever font Qt matches to this family on the machine running the tool,
        // so the output can differ between machines.
        QFont title(QStringLiteral("DejaVu Sans"));
        title.setPixelSize(24);
        title.setBold(true);
        p.setFont(title);
        p.setPen(QColor(236, 240, 244));
        p.drawText(QRectF(140, 34, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KORVID"));
        QFont sub(QStringLiteral("DejaVu Sans"));
        sub.setPixelSize(17);
        p.setFont(sub);
        p.drawText(QRectF(140, 64, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Desk Assistant"));
        p.setPen(QPen(kAccent, 2));
        p.drawLine(QPointF(140, 96), QPointF(326, 96));
        QFont small(QStringLiteral("DejaVu Sans"));
        small.setPixelSize(11);
        p.setFont(small);
        p.setPen(QColor(170, 178, 188));
        p.drawText(QRectF(140, 102, 200, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("for the KX-1600 and KX-2400"));
        p.drawText(QRectF(140, 122, 200, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Looking for mixers..."));
    });
    ok &= Save("StripTexture.png", 456, 263, [](QPainter& p) { DrawStrips(p, 456, 263, 196); });
    ok &= Save("WindowBottomTexture.png", 50, 15, [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 15);
        g.setColorAt(0, QColor(120, 126, 136));
        g.setColorAt(1, QColor(70, 74, 82));
        p.fillRect(QRect(0, 0, 50, 15), g);
        p.setPen(QColor(150, 156, 166));
        p.drawLine(0, 0, 49, 0);
    });
    ok &= Save("korvid_logo.png", 100, 15, [](QPainter& p) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        p.setFont(f);
        p.setPen(QColor(40, 44, 50));
        p.drawText(QRectF(0, 0, 100, 15), Qt::AlignCenter, QStringLiteral("KORVID"));
    });
    ok &= Save("KDAssistantIcon.png", 128, 128, [](QPainter& p) { DrawIcon(p, 128); });
    ok &= Save("arrow_right_green48.png", 48, 48,
               [](QPainter& p) { DrawArrow(p, 48, true, kAccent, kAccentDark.darker(130)); });
    ok &= Save("arrow_left_green48.png", 48, 48,
               [](QPainter& p) { DrawArrow(p, 48, false, kAccent, kAccentDark.darker(130)); });
    // Drawn in layers: the card, then the arrow scaled by 0.65 to span about 16 to 47 pixels, then
    // a closed folder over the lower right.
    ok &= Save("backup48.png", 48, 48, [](QPainter& p) {
        DrawCard(p, QRectF(4, 6, 22, 28));
        p.save();
        p.translate(16, 16);
        p.scale(0.65, 0.65);
        DrawArrow(p, 48, true, kAccent, kAccentDark.darker(130));
        p.restore();
        DrawFolder(p, QRectF(24, 26, 21, 17), false);
    });
    ok &= Save("OpenedArrow.png", 12, 13, [](QPainter& p) { DrawTriangle(p, true); });
    ok &= Save("ClosedArrow.png", 12, 13, [](QPainter& p) { DrawTriangle(p, false); });
    // Chevron angles: 0 points left for back, 180 points right for forward, and 90 points up.
    ok &= Save("back48.png", 48, 48, [](QPainter& p) {
        DrawToolbarCircle(p, 48, true);
        DrawChevron(p, 48, 0, true);
    });
    ok &= Save("back_disabled48.png", 48, 48, [](QPainter& p) {
        DrawToolbarCircle(p, 48, false);
        DrawChevron(p, 48, 0, false);
    });
    ok &= Save("forward48.png", 48, 48, [](QPainter& p) {
        DrawToolbarCircle(p, 48, true);
        DrawChevron(p, 48, 180, true);
    });
    ok &= Save("forward_disabled48.png", 48, 48, [](QPainter& p) {
        DrawToolbarCircle(p, 48, false);
        DrawChevron(p, 48, 180, false);
    });
    ok &= Save("up48.png", 48, 48, [](QPainter& p) {
        DrawToolbarCircle(p, 48, true);
        DrawChevron(p, 48, 90, true);
    });
    ok &= Save("history48.png", 48, 48, [](QPainter& p) {
        DrawToolbarCircle(p, 48, true);
        p.setPen(QPen(QColor(250, 252, 250), 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(13, 13, 22, 22));
        p.drawLine(QPointF(24, 24), QPointF(24, 16));
        p.drawLine(QPointF(24, 24), QPointF(30, 27));
    });
    ok &= Save("proj_normal16.png", 16, 16, [](QPainter& p) { DrawProject(p, false, false); });
    ok &= Save("proj_cur_normal16.png", 16, 16, [](QPainter& p) { DrawProject(p, true, false); });
    ok &= Save("proj_locked16.png", 16, 16, [](QPainter& p) { DrawProject(p, false, true); });
    ok &= Save("proj_cur_locked16.png", 16, 16, [](QPainter& p) { DrawProject(p, true, true); });
    ok &= Save("folder16.png", 16, 16, [](QPainter& p) { DrawFolder(p, QRectF(1.5, 1.5, 13, 12), true); });
    ok &= Save("folder_closed16.png", 16, 16, [](QPainter& p) { DrawFolder(p, QRectF(1.5, 1.5, 13, 12), false); });
    ok &= Save("harddisk16.png", 16, 16, [](QPainter& p) {
        QLinearGradient g(0, 4, 0, 13);
        g.setColorAt(0, QColor(210, 214, 220));
        g.setColorAt(1, QColor(140, 146, 156));
        p.setPen(QPen(QColor(60, 64, 72), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(11, 9, 2, 2));
    });
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QGuiApplication is made, so that it uses the offscreen platform and runs without
    // a display; the QGuiApplication is still needed for text rendering.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Without an argument, the folder is images, relative to the working directory.
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("images");
    if (!QDir().mkpath(gFolder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(gFolder));
        return 1;
    }
    // Exits with status 1 when any picture could not be written.
    return DrawAll() ? 0 : 1;
}
