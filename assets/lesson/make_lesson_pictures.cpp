// Draws the pictures of the lesson windows: the 800 x 600 background (a
// wooden picture frame around a sunny meadow with a fence) and the five
// 32 x 32 button pictures on a white ground (white is left out when the
// buttons draw them). Everything is composed from shapes, so the pictures are
// the same at every build.
//
//   make_lesson_pictures OUTPUT_FOLDER
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

namespace {

// Draws one cloud as six overlapping translucent circles. `at` is the centre of the first puff,
// not of the cloud. Offsets and radii take the same scale, so the shape keeps its proportions: at
// scale 1 it reaches from 22 left of `at` to 100 right of it (82 + 18).
void cloud(QPainter& p, QPointF at, qreal scale) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    const QPointF puffs[] = {{0, 0}, {28, -14}, {58, -6}, {82, 4}, {40, 10}, {14, 12}};
    const qreal radii[] = {22, 26, 24, 18, 20, 16};
    for (int i = 0; i < 6; ++i)
        p.drawEllipse(at + puffs[i] * scale, radii[i] * scale, radii[i] * scale);
}

void flower(QPainter& p, QPointF at, QColor petals) {
    p.setPen(Qt::NoPen);
    p.setBrush(petals);
    for (int i = 0; i < 5; ++i) {
        const qreal a = i * 2 * M_PI / 5;
        p.drawEllipse(at + QPointF(std::cos(a) * 4, std::sin(a) * 4), 3.5, 3.5);
    }
    p.setBrush(QColor(255, 214, 0));
    p.drawEllipse(at, 3, 3);
}

// Paints from back to front, each layer covering part of the one before, so the order of the
// blocks matters. The new image has undefined pixels until the sky fills the whole rectangle.
QImage background() {
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Sky.
    QLinearGradient sky(0, 0, 0, 420);
    sky.setColorAt(0, QColor(64, 156, 235));
    sky.setColorAt(1, QColor(186, 226, 255));
    p.fillRect(image.rect(), sky);

    // Sun with a soft glow.
    QRadialGradient glow(QPointF(690, 110), 90);
    glow.setColorAt(0, QColor(255, 250, 200, 255));
    glow.setColorAt(0.35, QColor(255, 230, 90, 255));
    // The same yellow at zero alpha, so the glow fades out without changing hue. The opaque part
    // ends at 0.35 * 90 = 31.5 pixels from the centre.
    glow.setColorAt(1, QColor(255, 230, 90, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(690, 110), 90, 90);

    cloud(p, {120, 90}, 1.2);
    cloud(p, {380, 60}, 0.9);
    cloud(p, {560, 150}, 0.7);

    // Two rolling hills.
    QPainterPath far;
    far.moveTo(0, 360);
    far.cubicTo(180, 290, 330, 330, 470, 340);
    far.cubicTo(620, 350, 700, 300, 800, 320);
    far.lineTo(800, 600);
    far.lineTo(0, 600);
    far.closeSubpath();
    // No pen is set for the hills: they rely on the NoPen that cloud() left on the painter, and a
    // pen here would outline them.
    p.setBrush(QColor(120, 200, 90));
    p.drawPath(far);

    QPainterPath near;
    near.moveTo(0, 430);
    near.cubicTo(200, 380, 420, 420, 560, 410);
    near.cubicTo(680, 400, 740, 420, 800, 410);
    near.lineTo(800, 600);
    near.lineTo(0, 600);
    near.closeSubpath();
    QLinearGradient grass(0, 380, 0, 600);
    grass.setColorAt(0, QColor(96, 190, 64));
    grass.setColorAt(1, QColor(52, 140, 40));
    p.setBrush(grass);
    p.drawPath(near);

    // A white picket fence across the meadow.
    p.setBrush(QColor(250, 246, 236));
    p.setPen(QPen(QColor(150, 120, 90), 1.5));
    // Pickets are 18 wide with gaps of 16, and the last starts at x = 768. Each takes one base
    // height from the wave at its left edge, so its foot is level while the row rises and falls by
    // up to 8 pixels.
    for (int x = 20; x < 800; x += 34) {
        const qreal base = 470 + 8 * std::sin(x / 90.0);
        QPainterPath picket;
        picket.moveTo(x, base);
        picket.lineTo(x, base - 52);
        picket.lineTo(x + 9, base - 64);
        picket.lineTo(x + 18, base - 52);
        picket.lineTo(x + 18, base);
        picket.closeSubpath();
        p.drawPath(picket);
    }
    // Both rails follow the same wave as the pickets, 40 and 16 pixels above the base line, so
    // they stay parallel to the ground. A change to the wave has to be made in both loops. Drawn
    // after the pickets, they pass in front.
    for (const qreal rail : {-40.0, -16.0}) {
        QPainterPath bar;
        bar.moveTo(0, 470 + rail);
        for (int x = 0; x <= 800; x += 10)
            bar.lineTo(x, 470 + 8 * std::sin(x / 90.0) + rail);
        p.strokePath(bar, QPen(QColor(200, 170, 130), 7));
    }

    // Flowers in the grass.
    QRandomGenerator random(20261215);
    const QColor colours[] = {QColor(255, 90, 120), QColor(255, 160, 40), QColor(190, 110, 255),
                              QColor(255, 255, 255), QColor(80, 170, 255)};
    for (int i = 0; i < 70; ++i) {
        const QPointF at(random.bounded(800), 490 + random.bounded(110));
        // The bound 5 must match the number of entries in `colours`.
        flower(p, at, colours[random.bounded(5)]);
    }

    // The wooden picture frame: wide moulding with a bevel.
    const int outer = 26;
    QLinearGradient wood(0, 0, 800, 600);
    wood.setColorAt(0, QColor(176, 112, 58));
    wood.setColorAt(0.5, QColor(150, 92, 44));
    wood.setColorAt(1, QColor(120, 70, 32));
    QPainterPath frame;
    frame.addRect(0, 0, 800, 600);
    frame.addRect(outer, outer, 800 - 2 * outer, 600 - 2 * outer);
    // Odd-even filling leaves the inner rectangle as a hole. Both rectangles run the same way
    // round, so winding fill would paint wood over the whole meadow.
    frame.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(wood);
    p.drawPath(frame);
    // Wood grain.
    p.setPen(QPen(QColor(110, 62, 26, 90), 1));
    for (int i = 3; i < outer; i += 5) {
        p.drawLine(i, i, 800 - i, i);
        p.drawLine(i, 600 - i, 800 - i, 600 - i);
        p.drawLine(i, i, i, 600 - i);
        p.drawLine(800 - i, i, 800 - i, 600 - i);
    }
    // Light outer edge, dark inner edge.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(222, 170, 110), 3));
    // The 3 pixel pen is centred on the line, so an inset of 1.5 keeps the whole stroke inside the
    // image.
    p.drawRect(QRectF(1.5, 1.5, 797, 597));
    p.setPen(QPen(QColor(84, 46, 18), 3));
    // The stroke covers 23 to 26 on the left and top, the last three pixels of the moulding, and
    // so does not spill onto the meadow.
    p.drawRect(QRectF(outer - 1.5, outer - 1.5, 800 - 2 * outer + 3, 600 - 2 * outer + 3));
    p.end();
    return image;
}

// The common start of the button pictures. The ground is opaque white, so antialiased edges blend
// into pale tints instead of becoming transparent.
QImage blankButton() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// A compact disc with a music note.
QImage continuous() {
    QImage image = blankButton();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient centre lies one pixel up and left of the disc centre, which shifts the
    // highlight off the middle.
    QRadialGradient disc(QPointF(13, 15), 14);
    disc.setColorAt(0, QColor(230, 230, 250));
    disc.setColorAt(0.6, QColor(170, 200, 240));
    disc.setColorAt(1, QColor(200, 160, 230));
    p.setPen(QPen(QColor(90, 90, 120), 1));
    p.setBrush(disc);
    p.drawEllipse(QPointF(14, 16), 13, 13);
    // Slightly off white, so the hole is not the pure white that gets left out.
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(QPointF(14, 16), 3, 3);
    // The note: head and stem with a flag.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 60));
    p.drawEllipse(QPointF(23, 25), 4.5, 3.5);
    p.fillRect(QRectF(26.2, 7, 2, 18), QColor(220, 30, 60));
    QPainterPath flag;
    flag.moveTo(28, 7);
    flag.cubicTo(33, 10, 32, 14, 29, 17);
    flag.lineTo(28, 14);
    flag.closeSubpath();
    p.drawPath(flag);
    return image;
}

// A fat arrow; dir is +1 for down-right, -1 for up-left.
QImage arrow(int dir, QColor fill) {
    QImage image = blankButton();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the middle first makes the rotation turn the arrow about the centre of
    // the picture.
    p.translate(16, 16);
    // The shape below points right, and y grows downwards, so 45 degrees is clockwise: the tip
    // (14, 0) lands near (25.9, 25.9), or near (6.1, 6.1) at 225. The corners lie within 14 of the
    // origin, so both directions fit in 32 x 32.
    p.rotate(dir > 0 ? 45 : 225);
    QPainterPath shape;
    shape.moveTo(-13, -5);
    shape.lineTo(2, -5);
    shape.lineTo(2, -12);
    shape.lineTo(14, 0);
    shape.lineTo(2, 12);
    shape.lineTo(2, 5);
    shape.lineTo(-13, 5);
    shape.closeSubpath();
    p.setPen(QPen(fill.darker(160), 1.5));
    p.setBrush(fill);
    p.drawPath(shape);
    return image;
}

// A page of text with a folded corner.
QImage page() {
    QImage image = blankButton();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    sheet.moveTo(6, 2);
    sheet.lineTo(20, 2);
    sheet.lineTo(27, 9);
    sheet.lineTo(27, 30);
    sheet.lineTo(6, 30);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 70, 40), 1.2));
    p.setBrush(QColor(255, 244, 200)); // cream, so the page stays when white is left out
    p.drawPath(sheet);
    p.setBrush(QColor(230, 210, 160));
    QPainterPath fold;
    fold.moveTo(20, 2);
    fold.lineTo(20, 9);
    fold.lineTo(27, 9);
    fold.closeSubpath();
    p.drawPath(fold);
    p.setPen(QPen(QColor(40, 70, 160), 1.6));
    // Four text lines, at y = 13, 17, 21 and 25; the first stops at x = 18, shorter than the rest.
    for (int y = 13; y <= 26; y += 4)
        p.drawLine(QPointF(9, y), QPointF(y == 13 ? 18 : 24, y));
    return image;
}

// A green running figure.
QImage exitFigure() {
    QImage image = blankButton();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(20, 160, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawEllipse(QPointF(20, 5), 3.6, 3.6);
    QPen limb(green, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(limb);
    // Without this, drawPath would fill the bent arms and legs as closed green areas. Body, arms
    // and legs share the points (18, 10) and (14, 19), where the round caps merge them.
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(18, 10), QPointF(14, 19)); // body
    QPainterPath arms;
    arms.moveTo(8, 12);
    arms.lineTo(13, 10);
    arms.lineTo(18, 10);
    arms.lineTo(22, 15);
    arms.lineTo(27, 13);
    p.drawPath(arms);
    QPainterPath legs;
    legs.moveTo(4, 24);
    legs.lineTo(9, 25);
    legs.lineTo(14, 19);
    legs.lineTo(19, 24);
    legs.lineTo(17, 30);
    p.drawPath(legs);
    return image;
}

// Reports a failed write on stderr and returns false, leaving the caller to carry on. Quality -1
// selects the format's default.
bool save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "make_lesson_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

// Returns 0 when every picture was written, 1 if the folder could not be made or a write failed,
// and 2 for a wrong argument count.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // image format plugins (JPEG)
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_lesson_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) return 1;
    bool ok = save(background(), out.filePath(QStringLiteral("background.jpg")), "JPG", 92);
    // save() stands to the left of &&, so it still runs after an earlier failure, and `ok` stays
    // false once a write has failed. The buttons are PNG because lossy JPEG would disturb their
    // exact white.
    ok = save(continuous(), out.filePath(QStringLiteral("continuous.png")), "PNG") && ok;
    ok = save(arrow(-1, QColor(255, 150, 30)), out.filePath(QStringLiteral("previous.png")), "PNG") && ok;
    ok = save(arrow(+1, QColor(40, 150, 255)), out.filePath(QStringLiteral("next.png")), "PNG") && ok;
    ok = save(page(), out.filePath(QStringLiteral("explanation.png")), "PNG") && ok;
    ok = save(exitFigure(), out.filePath(QStringLiteral("exit.png")), "PNG") && ok;
    return ok ? 0 : 1;
}
