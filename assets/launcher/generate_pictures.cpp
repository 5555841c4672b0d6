// Draws the launcher's pictures from shapes: the background (a JPEG), the
// eleven animated icons (GIFs) and the animated pointer "dragon" (ANI).
// Everything is computed from code, so a build makes the same pictures every
// time. Usage: tovalin-launcher-pictures OUTPUT_FOLDER
#include "CursorWriter.h"
#include "GifWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

using namespace pictures;

namespace {

const QColor kInk(0x3b, 0x23, 0x14);
const QColor kSkin(0xff, 0xd9, 0xb8);
const QColor kCheek(0xff, 0x8f, 0xa3);

// A small fixed pseudo-random sequence (the same on every system).
struct Dice {
    uint32_t state;
    explicit Dice(uint32_t seed) : state(seed) {}
    // Returns a value from 0 up to but not including 1. The unsigned state wraps at 32 bits on
    // purpose, and the weak low 8 bits are dropped: a state of 0x80000000 becomes 0x800000 /
    // 0x1000000, which is 0.5.
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
};

// Sets the pen alone. The brush keeps its last value, so a caller that draws a closed shape must
// also choose a fill or Qt::NoBrush.
void setInk(QPainter& p, double width = 2.2) {
    p.setPen(QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// rx and ry are radii, not widths. The ink pen and the fill stay set on the painter afterwards, so
// the next shape must set its own if it needs others.
void ellipse(QPainter& p, QPointF c, double rx, double ry, QColor fill, double ink = 2.2) {
    setInk(p, ink);
    p.setBrush(fill);
    p.drawEllipse(c, rx, ry);
}

void limb(QPainter& p, QPointF a, QPointF b, double width, QColor colour) {
    p.setPen(QPen(kInk, width + 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
}

// The y axis points down, so growing angles turn clockwise on the screen: -90 is straight up and
// 90 straight down. A length of 10 at -90 degrees from (0, 0) ends at (0, -10).
QPointF polar(QPointF from, double length, double degrees) {
    const double r = qDegreesToRadians(degrees);
    return from + QPointF(length * std::cos(r), length * std::sin(r));
}

// r is the radius of the whole head, not of an eye; the places and sizes are fractions of it, so
// one routine serves the small kitten and the large bear.
void eyes(QPainter& p, QPointF c, double r, bool closed) {
    const QPointF left = c + QPointF(-r * 0.38, -r * 0.05);
    const QPointF right = c + QPointF(r * 0.38, -r * 0.05);
    for (QPointF e : {left, right}) {
        if (closed) {
            setInk(p, 2);
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. Starting at 200 and sweeping 140 degrees draws the lower part of the
            // ellipse, a curve that sags in the middle. The smiles and the horse's rockers use the
            // same pair.
            p.drawArc(QRectF(e.x() - r * 0.14, e.y() - r * 0.1, r * 0.28, r * 0.2), 200 * 16, 140 * 16);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            p.drawEllipse(e, r * 0.12, r * 0.16);
            p.setBrush(Qt::white);
            p.drawEllipse(e + QPointF(r * 0.04, -r * 0.06), r * 0.045, r * 0.045);
        }
    }
}

// Takes the head's radius like eyes does. The open mouth is a filled shape whose lower edge is
// pulled by a control point at 0.75 r; the curve itself gets down to about 0.52 r, so a radius of
// 20 puts the lowest point some 10 pixels below c.
void cheeksAndSmile(QPainter& p, QPointF c, double r, bool open) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kCheek.red(), kCheek.green(), kCheek.blue(), 170));
    p.drawEllipse(c + QPointF(-r * 0.6, r * 0.25), r * 0.16, r * 0.1);
    p.drawEllipse(c + QPointF(r * 0.6, r * 0.25), r * 0.16, r * 0.1);
    setInk(p, 2);
    if (open) {
        p.setBrush(QColor(0xd9, 0x3b, 0x4a));
        QPainterPath mouth;
        mouth.moveTo(c + QPointF(-r * 0.25, r * 0.28));
        mouth.quadTo(c + QPointF(0, r * 0.75), c + QPointF(r * 0.25, r * 0.28));
        mouth.closeSubpath();
        p.drawPath(mouth);
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - r * 0.28, c.y() + r * 0.05, r * 0.56, r * 0.4), 200 * 16, 140 * 16);
    }
}

// A child's head: face, hair in one of a few styles, eyes and smile.
enum class Hair { Bunches, Ponytail, Bangs, Short, Bald };
// The order makes the layers: bunches or ponytail go first so that the face covers their inner
// edge, the cap of hair lies over the face, and the features come last. Everything scales with r,
// so the same head fits a baby and a dancer.
void head(QPainter& p, QPointF c, double r, Hair hair, QColor hairColour, bool eyesClosed = false,
          bool mouthOpen = false) {
    if (hair == Hair::Bunches) {
        ellipse(p, c + QPointF(-r * 1.0, -r * 0.1), r * 0.38, r * 0.45, hairColour);
        ellipse(p, c + QPointF(r * 1.0, -r * 0.1), r * 0.38, r * 0.45, hairColour);
    } else if (hair == Hair::Ponytail) {
        ellipse(p, c + QPointF(r * 0.9, -r * 0.7), r * 0.35, r * 0.55, hairColour);
    }
    ellipse(p, c, r, r * 0.95, kSkin);
    if (hair != Hair::Bald) {
        setInk(p);
        p.setBrush(hairColour);
        QPainterPath cap;
        // Tells where the hair ends at the sides, as a fraction of r below the centre; negative is
        // above it. With a radius of 20, bangs end 3 pixels below the centre and short hair 4
        // above.
        const double depth = hair == Hair::Bangs ? 0.15 : hair == Hair::Short ? -0.2 : -0.05;
        cap.moveTo(c + QPointF(-r * 1.02, r * depth));
        cap.cubicTo(c + QPointF(-r * 1.05, -r * 1.35), c + QPointF(r * 1.05, -r * 1.35),
                    c + QPointF(r * 1.02, r * depth));
        cap.quadTo(c + QPointF(0, -r * 0.35), c + QPointF(-r * 1.02, r * depth));
        p.drawPath(cap);
    }
    eyes(p, c + QPointF(0, r * 0.12), r, eyesClosed);
    cheeksAndSmile(p, c + QPointF(0, r * 0.1), r, mouthOpen);
}

// top and bottom are full widths centred on neck, and height runs downward from it. The control
// point 5 pixels under the hem makes it bulge by half of that in the middle.
void dress(QPainter& p, QPointF neck, double top, double bottom, double height, QColor colour) {
    setInk(p);
    p.setBrush(colour);
    QPainterPath body;
    body.moveTo(neck + QPointF(-top / 2, 0));
    body.lineTo(neck + QPointF(top / 2, 0));
    body.lineTo(neck + QPointF(bottom / 2, height));
    body.quadTo(neck + QPointF(0, height + 5), neck + QPointF(-bottom / 2, height));
    body.closeSubpath();
    p.drawPath(body);
}

void star(QPainter& p, QPointF c, double r, QColor colour, double turn = 0) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Even corners lie on the full radius and odd ones at 0.45 of it. Ten steps of 36 degrees
        // close the circle, and starting at -90 puts the first tip straight up before turn is
        // added.
        const double radius = i % 2 ? r * 0.45 : r;
        const QPointF point = polar(c, radius, -90 + turn + i * 36);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    setInk(p, 1.5);
    p.setBrush(colour);
    p.drawPath(path);
}

void note(QPainter& p, QPointF c, double size, QColor colour) {
    setInk(p, 1.6);
    p.setBrush(colour);
    p.save();
    p.translate(c);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), size * 0.55, size * 0.4);
    // Only the head of the note is tilted. Restoring here puts the stem and flag back into upright
    // coordinates; without it they would lean as well.
    p.restore();
    p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF stemTop = c + QPointF(size * 0.5, -size * 1.6);
    p.drawLine(c + QPointF(size * 0.5, -size * 0.1), stemTop);
    p.drawLine(stemTop, stemTop + QPointF(size * 0.6, size * 0.45));
}

// Eight outlined puffs sit 0.55 r from the centre with a radius of 0.45 r, so the ball reaches
// exactly r. The disc drawn last without a pen hides the outlines where the puffs meet, leaving a
// scalloped edge.
void fluff(QPainter& p, QPointF c, double r, QColor colour, double turn) {
    setInk(p, 1.4);
    p.setBrush(colour);
    for (int i = 0; i < 8; ++i)
        p.drawEllipse(polar(c, r * 0.55, turn + i * 45), r * 0.45, r * 0.45);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, r * 0.6, r * 0.6);
}

using Painter = std::function<void(QPainter&, int frame, double phase)>;

// Calls paint once per frame on a fresh transparent image with a new painter, so a transform or
// clip left behind by one frame cannot reach the next. The phase is f / frames and stops short of
// 1: four frames get 0, 0.25, 0.5 and 0.75, and the loop returns to 0 without showing the same
// pose twice in a row.
std::vector<GifWriterFrame> animate(QSize size, int frames, int delay, const Painter& paint) {
    std::vector<GifWriterFrame> out;
    for (int f = 0; f < frames; ++f) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, f, double(f) / frames);
        p.end();
        out.push_back({image, delay});
    }
    return out;
}

// One full swing per loop, from -1 to 1, which makes the motion join up where the animation starts
// again. offset is a fraction of a swing: 0.25 gives the cosine, so a part that uses it peaks a
// quarter loop earlier.
double wave(double phase, double offset = 0) {
    return std::sin(2 * M_PI * (phase + offset));
}

// --- The eleven icons -------------------------------------------------------

void girlWithKitten(QPainter& p, int, double t) {
    const double s = wave(t);
    dress(p, {42, 58}, 18, 46, 44, QColor(0xff, 0x6f, 0xa8));
    limb(p, {38, 100}, {34, 118}, 6, kSkin);
    limb(p, {48, 100}, {54, 118}, 6, kSkin);
    limb(p, {52, 66}, {70, 80 + 4 * s}, 6, kSkin);
    limb(p, {32, 66}, {22, 86}, 6, kSkin);
    head(p, {42, 38}, 21, Hair::Bunches, QColor(0x8b, 0x4a, 0x1c), false, s > 0);
    // The ball of wool rolls to and fro.
    const QPointF ball(84 + 9 * s, 110);
    ellipse(p, ball, 11, 11, QColor(0xff, 0x5c, 0x8a));
    setInk(p, 1.5);
    p.setBrush(Qt::NoBrush);
    // The start angle of the three arcs grows with t, so the strands seem to turn while the ball
    // moves.
    for (int i = 0; i < 3; ++i)
        p.drawArc(QRectF(ball.x() - 9, ball.y() - 8 + i * 4, 18, 8), (20 + 60 * t) * 16, 140 * 16);
    p.drawLine(ball + QPointF(10, 3), QPointF(126, 122));
    // The kitten, pawing at it.
    const QColor orange(0xff, 0xa3, 0x3d);
    // The absolute value lifts the paw by 6 pixels at both ends of the swing. It is drawn before
    // the body, which then covers its shoulder end.
    limb(p, {104, 104}, QPointF(94 + 7 * s, 104 - 6 * std::abs(s)), 5, orange);
    ellipse(p, {110, 110}, 15, 10, orange);
    setInk(p, 5);
    p.setPen(QPen(orange, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(112, 88, 18, 24), -60 * 16, 150 * 16);
    ellipse(p, {104, 90}, 11, 10, orange);
    setInk(p, 1.8);
    p.setBrush(orange);
    p.drawPolygon(QPolygonF({QPointF(95, 86), QPointF(96, 74), QPointF(102, 82)}));
    p.drawPolygon(QPolygonF({QPointF(106, 81), QPointF(113, 74), QPointF(113, 87)}));
    eyes(p, {104, 91}, 10, false);
    p.setBrush(kCheek);
    p.drawEllipse(QPointF(104, 95), 1.6, 1.2);
}

void girlWithPompoms(QPainter& p, int, double t) {
    const double s = wave(t);
    const QColor pink(0xff, 0x4f, 0x9a), yellow(0xff, 0xd8, 0x1f);
    // A quarter loop ahead of the arms. The two max calls below split the sign between the legs,
    // so that one foot at most leaves its place: at t = 0 the value is 8, the left foot moves from
    // x 54 to 46 and the right one stays at 76.
    const double kick = 8 * wave(t, 0.25);
    limb(p, {58, 98}, {54 - std::max(0.0, kick), 124}, 6, kSkin);
    limb(p, {72, 98}, {76 + std::max(0.0, -kick), 124}, 6, kSkin);
    dress(p, {65, 60}, 22, 50, 40, QColor(0xe8, 0x1e, 0x3c));
    setInk(p, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(55, 68, 20, 6));
    const QPointF leftShoulder(56, 66), rightShoulder(74, 66);
    // The hands are kept in variables because the pompoms must be drawn around them later, after
    // the head. The arm angles mirror each other, 200 + 50 s on the left and -20 - 50 s on the
    // right.
    const QPointF leftHand = polar(leftShoulder, 30, 200 + 50 * s);
    const QPointF rightHand = polar(rightShoulder, 30, -20 - 50 * s);
    limb(p, leftShoulder, leftHand, 6, kSkin);
    limb(p, rightShoulder, rightHand, 6, kSkin);
    head(p, {65, 38}, 21, Hair::Ponytail, QColor(0xf5, 0xb0, 0x2e), false, true);
    fluff(p, leftHand, 14, yellow, 30 * t);
    fluff(p, rightHand, 14, pink, -30 * t);
    // The seed comes from the phase, so the stars jump to new places from frame to frame but
    // return to the same ones in each loop. At t = 1/11 the seed is 7 + 90 = 97.
    Dice dice(7 + uint32_t(t * 1000));
    for (int i = 0; i < 3; ++i)
        star(p, {8 + dice.next() * 114, 6 + dice.next() * 30}, 4 + dice.next() * 3, QColor(0xff, 0xf1, 0x76),
             90 * t);
}

void girlWithCreature(QPainter& p, int, double t) {
    const double s = wave(t);
    dress(p, {36, 60}, 18, 44, 42, QColor(0x3d, 0x8b, 0xff));
    limb(p, {31, 100}, {29, 122}, 6, kSkin);
    limb(p, {42, 100}, {45, 122}, 6, kSkin);
    limb(p, {28, 68}, {16, 88}, 6, kSkin);
    limb(p, {45, 66}, polar({45, 66}, 26, -45 + 25 * s), 6, kSkin); // waving
    head(p, {36, 38}, 21, Hair::Bangs, QColor(0x2a, 0x1a, 0x12));
    // The small green creature hops.
    const double hop = 10 * std::abs(s);
    const QColor green(0x5c, 0xd6, 0x4b);
    const QPointF body(94, 100 - hop);
    setInk(p, 2);
    p.drawLine(body + QPointF(-7, -20), body + QPointF(-12, -38 + 3 * s));
    p.drawLine(body + QPointF(7, -20), body + QPointF(12, -38 - 3 * s));
    ellipse(p, body + QPointF(-12, -38 + 3 * s), 4, 4, QColor(0xff, 0xe0, 0x3b));
    ellipse(p, body + QPointF(12, -38 - 3 * s), 4, 4, QColor(0xff, 0xe0, 0x3b));
    ellipse(p, body, 24, 22, green);
    ellipse(p, body + QPointF(-8, -6), 7, 8, Qt::white, 1.6);
    ellipse(p, body + QPointF(8, -6), 7, 8, Qt::white, 1.6);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(body + QPointF(-7, -5), 3, 4);
    p.drawEllipse(body + QPointF(9, -5), 3, 4);
    setInk(p, 2);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(body.x() - 8, body.y() + 0, 16, 10), 200 * 16, 140 * 16);
    ellipse(p, body + QPointF(-13, 21), 7, 4, green, 1.6);
    ellipse(p, body + QPointF(13, 21), 7, 4, green, 1.6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5c, 0xd6, 0x4b, 90));
    p.drawEllipse(QPointF(94, 125), 16 - hop * 0.6, 3);
}

// One pose per frame, picked from a table of five angles, so the icon must be animated with
// exactly five frames; a sixth would read past the end.
void monkWithDrum(QPainter& p, int frame, double) {
    // Raise, raise, strike, ring, rest.
    static const double stick[5] = {-70, -110, 10, 0, -40};
    const QColor robe(0xff, 0x9a, 0x1f), wood(0xb0, 0x6a, 0x2c);
    dress(p, {44, 56}, 26, 60, 48, robe);
    setInk(p, 2);
    p.setBrush(QColor(0xff, 0xc8, 0x4a));
    p.drawRect(QRectF(30, 76, 30, 6));
    head(p, {44, 36}, 22, Hair::Bald, kInk, frame == 2, frame == 3);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(38 + i * 6, 21), 1.4, 1.4);
    // The wooden drum (a round "wooden fish").
    ellipse(p, {96, 88}, 24, 17, wood);
    setInk(p, 2);
    p.drawArc(QRectF(78, 80, 30, 12), 200 * 16, 140 * 16);
    ellipse(p, {96, 106}, 18, 4, QColor(0x8c, 0x4a, 0x1a));
    const QPointF shoulder(56, 64);
    // Arm and stick share one table value with different offsets, so both swing together. In frame
    // 1 the value -110 gives an arm at -90, straight up, with the stick at -50. In frame 2 the
    // value 10 gives 30 and 70, which brings the tip down to about (85, 103), on the rim of the
    // drum.
    const QPointF hand = polar(shoulder, 22, stick[frame] + 20);
    limb(p, shoulder, hand, 7, robe);
    const QPointF tip = polar(hand, 30, stick[frame] + 60);
    p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(hand, tip);
    p.setPen(QPen(QColor(0xe8, 0xc0, 0x7a), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(hand, tip);
    ellipse(p, tip, 5, 5, QColor(0xe8, 0xc0, 0x7a), 1.6);
    ellipse(p, hand, 5, 5, kSkin, 1.6);
    // The sound shows in the striking frame and the one after it. The radii grow with the frame,
    // from 18 to 26 and then from 22 to 30, so the lines seem to spread, while the note rises by 6
    // pixels.
    if (frame == 2 || frame == 3) {
        setInk(p, 2.4);
        for (int i = 0; i < 3; ++i)
            p.drawLine(polar({100, 66}, 10 + 4 * frame, -120 + i * 30),
                       polar({100, 66}, 18 + 4 * frame, -120 + i * 30));
        note(p, {112.0, 34.0 - 6 * (frame - 2)}, 7, QColor(0xff, 0xe0, 0x3b));
    }
    limb(p, {32, 64}, {30, 86}, 7, robe);
}

void rockingHorse(QPainter& p, int frame, double) {
    // Moving the origin to (56, 100), turning and moving back rotates around that point near the
    // ground. The transform is left in place on purpose for the rest of the function: horse and
    // child must tilt as one, and the next frame has its own painter.
    p.translate(56, 100);
    p.rotate(frame == 0 ? -8 : 8);
    p.translate(-56, -100);
    const QColor horse(0xff, 0xf3, 0xe0), mane(0xff, 0x5c, 0x5c);
    setInk(p, 4);
    p.setPen(QPen(kInk, 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8, 40, 96, 64), 200 * 16, 140 * 16);
    p.setPen(QPen(QColor(0xe8, 0x1e, 0x3c), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(8, 40, 96, 64), 200 * 16, 140 * 16);
    // The legs left of the middle lean outward to the left, the others to the right: the leg at x
    // 30 ends at 26 and the one at 82 ends at 86. The body drawn next covers their tops.
    for (double x : {30.0, 40.0, 72.0, 82.0})
        limb(p, {x, 74}, {x + (x < 56 ? -4 : 4), 97}, 5, horse);
    ellipse(p, {56, 70}, 32, 13, horse);
    setInk(p);
    p.setBrush(horse);
    QPainterPath neck;
    neck.moveTo(78, 64);
    neck.lineTo(92, 36);
    neck.lineTo(104, 40);
    neck.lineTo(90, 72);
    neck.closeSubpath();
    p.drawPath(neck);
    ellipse(p, {101, 38}, 10, 8, horse);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(101, 35), 1.8, 1.8);
    setInk(p, 1.6);
    p.setBrush(mane);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(88 - i * 3, 34 + i * 9), 5, 4);
    p.drawEllipse(QPointF(24, 66), 7, 5);
    // The child riding.
    dress(p, {56, 42}, 14, 24, 20, QColor(0x3d, 0xc2, 0xff));
    limb(p, {50, 60}, {46, 78}, 5, QColor(0x2f, 0x5f, 0xd0));
    limb(p, {60, 50}, {88, 46}, 5, kSkin);
    head(p, {56, 26}, 15, Hair::Short, QColor(0x6b, 0x3a, 0x16), false, true);
    setInk(p, 1.8);
    p.setBrush(QColor(0xff, 0xd8, 0x1f));
    p.drawChord(QRectF(40, 6, 32, 26), 0, 180 * 16);
}

// Draws a whole dancer around c, a point at chest height, so the caller can place several. Legs
// come before the skirt, and the skirt before the garland and head, because the later parts cover
// the ends of the earlier ones. Upper body, hips and head move by different shares of sway, which
// bends the figure instead of sliding it.
void grassSkirtDancer(QPainter& p, QPointF c, double t, QColor lei, bool girl) {
    const double sway = 5 * wave(t);
    const QColor tan(0xe8, 0xae, 0x7a), grass(0x49, 0xb8, 0x3c), grassLight(0x9b, 0xe0, 0x4f);
    limb(p, c + QPointF(-5, 30), c + QPointF(-8 - sway, 52), 6, tan);
    limb(p, c + QPointF(5, 30), c + QPointF(8 - sway, 52), 6, tan);
    ellipse(p, c + QPointF(sway * 0.4, 12), 11, 16, tan);
    const QPointF shoulderL = c + QPointF(-9 + sway * 0.4, 2), shoulderR = c + QPointF(9 + sway * 0.4, 2);
    limb(p, shoulderL, polar(shoulderL, 20, 220 + 40 * wave(t, 0.25)), 5, tan);
    limb(p, shoulderR, polar(shoulderR, 20, -40 - 40 * wave(t, 0.25)), 5, tan);
    // The skirt's blades swing against the hips.
    for (int i = 0; i < 9; ++i) {
        const double x = -13 + i * 3.3;
        const QPointF top = c + QPointF(x + sway, 22);
        // The top of a blade follows the hips by sway, the bottom ends at sway - 1.6 sway. With a
        // sway of 5 the waist is 5 pixels to the right and the hem 3 to the left. The term with i
        // fans the blades out by up to 3.2 pixels at the edges.
        const QPointF bottom = top + QPointF(-sway * 1.6 + (i - 4) * 0.8, 20);
        p.setPen(QPen(kInk, 4.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(top, bottom);
        p.setPen(QPen(i % 2 ? grass : grassLight, 2.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(top, bottom);
    }
    setInk(p, 1.2);
    p.setBrush(lei);
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(c + QPointF(-8 + i * 4 + sway * 0.4, 2 + (i == 0 || i == 4 ? 0 : 3)), 3, 3);
    head(p, c + QPointF(sway * 0.5, -14), 13, girl ? Hair::Bangs : Hair::Short, QColor(0x22, 0x14, 0x0c),
         false, wave(t) > 0);
    if (girl) ellipse(p, c + QPointF(9 + sway * 0.5, -24), 4.5, 4.5, QColor(0xff, 0x4f, 0x9a), 1.3);
}

void dancingChildren(QPainter& p, int, double t) {
    grassSkirtDancer(p, {36, 56}, t, QColor(0xff, 0x4f, 0x9a), true);
    // Half a loop later than the first, so the two lean in opposite directions. The phase may pass
    // 1 here, since it is used in sine waves alone.
    grassSkirtDancer(p, {88, 56}, t + 0.5, QColor(0xff, 0xd8, 0x1f), false);
    note(p, {62, 26 - 10 * t}, 6, QColor(0xff, 0xf1, 0x76));
}

void teddyBear(QPainter& p, int frame, double t) {
    const QColor fur(0xc6, 0x84, 0x4a), light(0xf2, 0xcf, 0xa0);
    ellipse(p, {36, 104}, 13, 9, fur);
    ellipse(p, {76, 104}, 13, 9, fur);
    ellipse(p, {56, 84}, 28, 26, fur);
    ellipse(p, {56, 88}, 16, 15, light, 1.6);
    // Both arms move as mirror images: when the wave is 1 they point to 120 and 60 degrees,
    // hanging down, and when it is -1 to 180 and 0, stretched sideways.
    limb(p, {32, 76}, polar({32, 76}, 18, 150 - 30 * wave(t)), 10, fur);
    limb(p, {80, 76}, polar({80, 76}, 18, 30 + 30 * wave(t)), 10, fur);
    // Everything up to the matching restore belongs to the head and nods by up to 7 degrees around
    // the neck at (56, 58). The body and arms were drawn before this and stay upright.
    p.save();
    p.translate(56, 58);
    p.rotate(7 * wave(t));
    p.translate(-56, -58);
    ellipse(p, {36, 32}, 9, 9, fur);
    ellipse(p, {76, 32}, 9, 9, fur);
    ellipse(p, {56, 46}, 24, 21, fur);
    ellipse(p, {56, 54}, 10, 8, light, 1.6);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(56, 50), 3.5, 2.5);
    eyes(p, {56, 44}, 22, false);
    cheeksAndSmile(p, {56, 46}, 16, frame % 2 == 1);
    // The party hat with its stripes and bobble.
    setInk(p);
    p.setBrush(QColor(0x3d, 0x8b, 0xff));
    const QPolygonF hat({QPointF(42, 28), QPointF(70, 28), QPointF(58, 2)});
    p.drawPolygon(hat);
    // The stripes are drawn longer than the hat is wide and cut off at its edges. The clip is set
    // under the head's rotation, so it tilts with the hat, and it must be switched off before the
    // bobble, which sticks out over the tip.
    p.setClipRegion(QRegion(hat.toPolygon()));
    p.setPen(QPen(QColor(0xff, 0xe0, 0x3b), 4));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(36, 18 + i * 8), QPointF(76, 8 + i * 8));
    p.setClipping(false);
    fluff(p, {58, 4}, 5, QColor(0xff, 0x4f, 0x9a), 45 * frame);
    p.restore();
    Dice dice(31 + uint32_t(frame));
    const QColor confetti[4] = {QColor(0xff, 0x4f, 0x9a), QColor(0x5c, 0xd6, 0x4b), QColor(0xff, 0xd8, 0x1f),
                                QColor(0x3d, 0x8b, 0xff)};
    for (int i = 0; i < 9; ++i) {
        const QPointF at(4 + dice.next() * 104, 4 + dice.next() * 70);
        // A piece that would land on the head or hat is dropped, not moved, so a frame may show
        // fewer than nine. The skip also leaves out its random turn, which changes the numbers
        // that the following pieces get.
        if (QRectF(26, 0, 60, 70).contains(at)) continue;
        p.save();
        p.translate(at);
        p.rotate(dice.next() * 180);
        p.setPen(Qt::NoPen);
        p.setBrush(confetti[i % 4]);
        p.drawRect(QRectF(-3, -1.6, 6, 3.2));
        p.restore();
    }
}

// Seven poses are read from a table by frame number, so the icon needs exactly seven frames. The
// tail is stroked twice like a limb, first in ink and then in fur, and goes before the body so
// that its root is hidden.
void monkeyWithBanana(QPainter& p, int frame, double t) {
    const QColor fur(0x8b, 0x55, 0x2b), face(0xf2, 0xc9, 0x94), banana(0xff, 0xdc, 0x2e);
    // The tail curls and uncurls.
    p.setPen(QPen(kInk, 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath tail;
    tail.moveTo(80, 104);
    tail.cubicTo(112, 110, 118, 80 + 8 * wave(t), 104, 72 + 6 * wave(t));
    p.drawPath(tail);
    p.setPen(QPen(fur, 4.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(tail);
    ellipse(p, {60, 118}, 12, 6, fur);
    ellipse(p, {86, 116}, 12, 6, fur);
    ellipse(p, {72, 94}, 26, 24, fur);
    ellipse(p, {72, 98}, 15, 15, face, 1.6);
    ellipse(p, {40, 44}, 11, 11, face);
    ellipse(p, {104, 44}, 11, 11, face);
    ellipse(p, {72, 48}, 30, 27, fur);
    ellipse(p, {72, 54}, 22, 19, face, 1.6);
    const bool eating = frame == 4 || frame == 5;
    eyes(p, {72, 48}, 22, frame == 5);
    cheeksAndSmile(p, {72, 54}, 18, eating || frame == 6);
    // Lifts the banana up to its mouth, bite, and down again.
    static const double lift[7] = {0, 0.25, 0.5, 0.8, 1.0, 1.0, 0.4};
    const double k = lift[frame];
    const QPointF shoulder(52, 86);
    // At k = 0 the hand hangs at (30, 104) and at k = 1 it is at (66, 64), in front of the mouth.
    // The banana turns from -50 to -10 degrees along the same way.
    const QPointF hand = shoulder + QPointF(-22 + 36 * k, 18 - 40 * k);
    limb(p, shoulder, hand, 8, fur);
    limb(p, {92, 86}, {104, 104}, 8, fur);
    p.save();
    p.translate(hand);
    p.rotate(-50 + 40 * k);
    setInk(p);
    p.setBrush(banana);
    QPainterPath fruit;
    fruit.moveTo(-4, 0);
    fruit.quadTo(4, -26, 24, -30);
    fruit.quadTo(8, -16, 6, 2);
    fruit.closeSubpath();
    // From frame 5 on, the clip removes the part of the banana above y = -18 in its own turned
    // coordinates. Its tip lies at -30, so it looks bitten off, and it stays so while the hand
    // goes down in the last frame.
    if (frame >= 5) p.setClipRect(QRectF(-10, -18, 40, 40));
    p.drawPath(fruit);
    p.setClipping(false);
    p.setBrush(QColor(0x6b, 0x4a, 0x1c));
    p.drawEllipse(QPointF(0, 1), 3, 3);
    p.restore();
    ellipse(p, hand, 6, 6, face, 1.6);
}

// Two still poses rather than a motion: asleep in frame 0 and awake in frame 1. The bundle is
// painted first and the white trim next, so the face ends up framed by the cloth.
void babyInBlanket(QPainter& p, int frame, double) {
    const QColor blanket(0x8f, 0xd3, 0xff), trim(0xff, 0xff, 0xff);
    setInk(p, 2.4);
    p.setBrush(blanket);
    QPainterPath bundle;
    bundle.moveTo(28, 60);
    bundle.cubicTo(10, 90, 40, 126, 76, 122);
    bundle.cubicTo(112, 118, 122, 86, 104, 58);
    bundle.cubicTo(92, 28, 40, 28, 28, 60);
    p.drawPath(bundle);
    for (int i = 0; i < 5; ++i)
        star(p, {40.0 + i * 15, 98.0 + (i % 2) * 10}, 4.5, QColor(0xff, 0xf1, 0x76));
    ellipse(p, {66, 60}, 27, 25, trim);
    head(p, {66, 62}, 20, Hair::Bald, kInk, frame == 0, frame == 1);
    setInk(p, 2);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(62, 38, 10, 10), 0, 270 * 16); // a curl of hair
    if (frame == 0) {
        QFont font;
        // A size in pixels keeps the letters the same height whatever the screen resolution
        // setting is.
        font.setPixelSize(16);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x3d, 0x5b, 0xd0));
        p.drawText(QPointF(98, 30), QStringLiteral("z"));
        font.setPixelSize(11);
        p.setFont(font);
        p.drawText(QPointF(110, 18), QStringLiteral("z"));
    } else {
        star(p, {104, 24}, 7, QColor(0xff, 0xd8, 0x1f), 20);
        ellipse(p, {20, 54}, 9, 7, kSkin); // a waving hand
    }
}

// The toadstool is painted first and stays still; the creature then overlaps the top of the cap,
// so it seems to sit there. Its parts hang on body and sway by up to 4 pixels together.
void creatureOnToadstool(QPainter& p, int frame, double t) {
    const QColor cap(0xe8, 0x1e, 0x3c), stem(0xff, 0xf4, 0xd6), purple(0xb0, 0x6b, 0xff);
    setInk(p);
    p.setBrush(stem);
    p.drawRoundedRect(QRectF(38, 84, 26, 34), 8, 8);
    setInk(p, 2.4);
    p.setBrush(cap);
    QPainterPath top;
    top.moveTo(10, 88);
    top.cubicTo(12, 52, 90, 52, 92, 88);
    top.quadTo(51, 96, 10, 88);
    p.drawPath(top);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (QPointF spot : {QPointF(26, 76), QPointF(50, 70), QPointF(74, 77), QPointF(40, 84), QPointF(62, 85)})
        p.drawEllipse(spot, 5, 4);
    const double sway = 4 * wave(t);
    const QPointF body(51 + sway, 50);
    setInk(p, 2);
    p.drawLine(body + QPointF(-6, -14), body + QPointF(-12, -28));
    p.drawLine(body + QPointF(6, -14), body + QPointF(12, -28));
    ellipse(p, body + QPointF(-12, -28), 3.5, 3.5, QColor(0xff, 0xe0, 0x3b), 1.4);
    ellipse(p, body + QPointF(12, -28), 3.5, 3.5, QColor(0xff, 0xe0, 0x3b), 1.4);
    ellipse(p, body, 18, 17, purple);
    eyes(p, body + QPointF(0, -2), 18, frame == 2);
    cheeksAndSmile(p, body + QPointF(0, 0), 14, true);
    limb(p, body + QPointF(-14, 6), body + QPointF(-24, -4 - 6 * wave(t)), 4, purple);
    limb(p, body + QPointF(14, 6), body + QPointF(24, -4 + 6 * wave(t)), 4, purple);
    // Notes rise and drift away.
    const QColor colours[3] = {QColor(0xff, 0xd8, 0x1f), QColor(0x5c, 0xd6, 0x4b), QColor(0x3d, 0xc2, 0xff)};
    for (int i = 0; i < 3; ++i) {
        // The three notes share one path, a third of a loop apart, and fmod starts a note again at
        // the bottom once it is through. At t = 0.75 the third has 0.75 + 0.67, which wraps to
        // about 0.42. Over a life of 0 to 1 the height goes from 52 up to 12.
        const double life = std::fmod(t + i / 3.0, 1.0);
        const double x = (i == 1 ? 14 : 82) + 6 * std::sin(life * 6.3) + (i == 2 ? -8 : 0);
        note(p, {x, 46 - 40 * life + 6}, 6, colours[i]);
    }
}

void boyOnSwimmingRing(QPainter& p, int frame, double t) {
    // Added to the ring and to all parts of the boy so that they float as one; the pool, the sun
    // and the clip of the water do not use it.
    const double bob = 3 * wave(t);
    // A round pool of water, its ripples rolling along.
    const QRectF pool(2, 88, 96, 30);
    QPainterPath poolShape;
    poolShape.addEllipse(pool);
    p.setPen(QPen(QColor(0x1f, 0x7a, 0xd6), 2));
    p.setBrush(QColor(0x5c, 0xc0, 0xff));
    p.drawPath(poolShape);
    p.setClipPath(poolShape);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < 3; ++row) {
        QPainterPath ripple;
        const double y = 96 + row * 8;
        for (int x = -10; x <= 110; x += 3) {
            // A wave is 25 pixels long, and t shifts it by exactly one wavelength per loop, so the
            // water runs on without a jump. The rows are 0.3 of a wave apart. The lines go past
            // both ends of the pool and are cut by the clip.
            const QPointF point(x, y + 2 * std::sin((x / 25.0 + t + row * 0.3) * 2 * M_PI));
            if (x == -10)
                ripple.moveTo(point);
            else
                ripple.lineTo(point);
        }
        p.drawPath(ripple);
    }
    p.setClipping(false);
    // The ring, red and white.
    const QRectF ring(10, 74 + bob, 80, 34);
    setInk(p, 2.2);
    p.setBrush(Qt::white);
    QPainterPath torus;
    torus.addEllipse(ring);
    torus.addEllipse(ring.adjusted(22, 10, -22, -10));
    // With the odd-even rule the inner ellipse becomes a hole, so the water shows through the
    // middle. The same path then serves as the clip that keeps the red parts on the band.
    torus.setFillRule(Qt::OddEvenFill);
    p.drawPath(torus);
    p.setClipPath(torus);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x3b, 0x3b));
    for (int i = 0; i < 4; ++i)
        p.drawPie(ring.adjusted(-4, -4, 4, 4), (i * 90 + 20 + frame * 8) * 16, 45 * 16);
    p.setClipping(false);
    setInk(p, 2.2);
    p.setBrush(Qt::NoBrush);
    // The outline is drawn a second time because the red parts have covered the inner half of the
    // first one.
    p.drawPath(torus);
    // The boy lies back on it, feet kicking.
    const QColor trunks(0x2f, 0x8f, 0x3a);
    // Added to one foot and taken from the other, so the legs kick in turn.
    const double kick = 6 * wave(t, 0.25);
    limb(p, QPointF(66, 78 + bob), QPointF(90, 70 + bob + kick), 6, kSkin);
    limb(p, QPointF(64, 80 + bob), QPointF(88, 80 + bob - kick), 6, kSkin);
    ellipse(p, QPointF(50, 76 + bob), 18, 9, kSkin);
    ellipse(p, QPointF(62, 78 + bob), 8, 7, trunks, 1.8);
    limb(p, QPointF(38, 72 + bob), QPointF(22, 52 + bob), 5, kSkin);
    head(p, QPointF(28, 62 + bob), 15, Hair::Short, QColor(0x2a, 0x1a, 0x12), false, frame % 2 == 0);
    // Sunglasses on his head and a sun above.
    setInk(p, 1.6);
    p.setBrush(QColor(0x22, 0x22, 0x44));
    p.drawEllipse(QPointF(23, 50 + bob), 5, 3.5);
    p.drawEllipse(QPointF(34, 50 + bob), 5, 3.5);
    ellipse(p, {80, 22}, 12, 12, QColor(0xff, 0xd8, 0x1f), 2);
    p.setPen(QPen(QColor(0xff, 0xb3, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i)
        p.drawLine(polar({80, 22}, 16, i * 45 + 20 * t), polar({80, 22}, 21, i * 45 + 20 * t));
}

// --- The background ---------------------------------------------------------

void cloud(QPainter& p, QPointF c, double scale) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xff, 0xff));
    const double parts[6][3] = {{-60, 10, 36}, {-24, -12, 44}, {20, -22, 50},
                                {64, -4, 40},  {96, 16, 30},   {0, 18, 44}};
    for (const auto& part : parts)
        p.drawEllipse(c + QPointF(part[0] * scale, part[1] * scale), part[2] * scale, part[2] * scale * 0.86);
}

// height moves the tip and so sets the length of the stem, while the two leaves keep their size
// and reach 90 pixels to either side. mirror flips the bend of the stem only, since the leaves are
// symmetrical anyway.
void sprout(QPainter& p, QPointF base, double height, bool mirror) {
    const QColor stem(0x2f, 0xa3, 0x2a), leaf(0x6b, 0xd6, 0x3c);
    p.setPen(QPen(stem, 8, Qt::SolidLine, Qt::RoundCap));
    QPainterPath path;
    path.moveTo(base);
    const double dir = mirror ? -1 : 1;
    path.cubicTo(base + QPointF(dir * 20, -height * 0.4), base + QPointF(-dir * 10, -height * 0.7),
                 base + QPointF(dir * 6, -height));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    const QPointF tip = base + QPointF(dir * 6, -height);
    p.setPen(QPen(stem.darker(130), 3));
    p.setBrush(leaf);
    for (int side : {-1, 1}) {
        QPainterPath l;
        l.moveTo(tip);
        l.cubicTo(tip + QPointF(side * 30, -40), tip + QPointF(side * 80, -20), tip + QPointF(side * 90, 4));
        l.cubicTo(tip + QPointF(side * 60, 14), tip + QPointF(side * 20, 10), tip);
        p.drawPath(l);
    }
}

// Paints from back to front: sky, stars, clouds, sprouts, title and the bar at the bottom. The
// picture has no alpha, and the sky must fill it completely first because a new QImage holds
// undefined pixels.
QImage background() {
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 768);
    sky.setColorAt(0, QColor(0x1f, 0x6f, 0xe0));
    sky.setColorAt(0.55, QColor(0x5a, 0xb4, 0xff));
    sky.setColorAt(1, QColor(0xb8, 0xe4, 0xff));
    p.fillRect(image.rect(), sky);
    Dice dice(2026);
    for (int i = 0; i < 90; ++i) {
        const QPointF at(dice.next() * 1024, dice.next() * 460);
        const double r = 1.2 + dice.next() * 2.4;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, dice.next() > 0.5 ? 255 : 200, 210));
        // The radius runs from 1.2 to 3.6, so about a quarter of the ninety spots pass 3.0 and
        // become five-pointed stars at 2.2 times that size. star sets its own pen and brush, which
        // is why the loop sets both anew in each round.
        if (r > 3.0) {
            star(p, at, r * 2.2, QColor(0xff, 0xf6, 0xa8), dice.next() * 70);
        } else {
            p.drawEllipse(at, r, r);
        }
    }
    for (int i = 0; i < 9; ++i)
        cloud(p, QPointF(60 + i * 120 + dice.next() * 30, 690 + dice.next() * 24), 0.9 + dice.next() * 0.35);
    sprout(p, {70, 740}, 120, false);
    sprout(p, {150, 742}, 80, true);
    sprout(p, {954, 740}, 120, true);
    sprout(p, {876, 742}, 80, false);
    // The title down the right edge, one large red letter under the other.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(64);
    font.setBold(true);
    const QString title = QStringLiteral("TOVALIN");
    for (int i = 0; i < title.size(); ++i) {
        QPainterPath letter;
        const QRectF cell(924, 40 + i * 80, 80, 80);
        QFontMetricsF metrics(font);
        const double w = metrics.horizontalAdvance(title[i]);
        // addText takes the left end of the baseline, not a centre. Half the letter's width is
        // taken off to centre it across the cell, and half the ascent less 6 pixels moves the
        // baseline down so the letter sits near the middle. The cells are 80 high: the last of the
        // seven starts at y = 520.
        letter.addText(cell.center() + QPointF(-w / 2, metrics.ascent() / 2 - 6), font, title.mid(i, 1));
        // The wide white stroke goes first and leaves a rim of 4 pixels around the letter; the red
        // fill and its thin dark edge then cover the inner half.
        p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(letter);
        p.setPen(QPen(QColor(0x9a, 0x00, 0x10), 2));
        p.setBrush(QColor(0xf0, 0x1c, 0x2c));
        p.drawPath(letter);
    }
    // A strip painted like a desktop task bar.
    QLinearGradient bar(0, 738, 0, 768);
    bar.setColorAt(0, QColor(0x4a, 0x7c, 0xd6));
    bar.setColorAt(1, QColor(0x22, 0x4a, 0x9c));
    // Comes after the clouds and sprouts because it has to cover their lower ends: the stems start
    // at y 740 and 742, below the bar's top edge at 738.
    p.fillRect(QRect(0, 738, 1024, 30), bar);
    p.setPen(QPen(QColor(0x2e, 0x9e, 0x2e).darker(120), 1));
    QLinearGradient start(0, 740, 0, 766);
    start.setColorAt(0, QColor(0x6b, 0xd6, 0x4b));
    start.setColorAt(1, QColor(0x2e, 0x9e, 0x2e));
    p.setBrush(start);
    p.drawRoundedRect(QRectF(2, 740, 92, 26), 10, 10);
    p.setPen(QColor(0xff, 0xff, 0xff));
    QFont small;
    small.setPixelSize(14);
    small.setBold(true);
    p.setFont(small);
    p.drawText(QRectF(2, 740, 92, 26), Qt::AlignCenter, QStringLiteral("Tovalin"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1a, 0x3a, 0x80));
    p.drawRoundedRect(QRectF(940, 742, 80, 22), 4, 4);
    return image;
}

// --- The animated pointer -----------------------------------------------

std::vector<QImage> dragonFrames() {
    std::vector<QImage> frames;
    const QColor body(0x3c, 0xc0, 0x4a), belly(0xff, 0xe6, 0x6b), wing(0xff, 0x6b, 0x3b);
    for (int f = 0; f < 6; ++f) {
        const double flap = std::sin(f / 6.0 * 2 * M_PI);
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The head points up-left: the pointer's tip is its nose at (1, 1).
        p.setPen(QPen(kInk, 1.4));
        p.setBrush(wing);
        QPainterPath w;
        w.moveTo(16, 14);
        w.lineTo(30 - 4 * flap, 4 + 6 * flap);
        w.lineTo(24, 16);
        w.closeSubpath();
        // The wing lies under the body, which is painted over its root.
        p.drawPath(w);
        p.setBrush(body);
        QPainterPath tail;
        tail.moveTo(18, 22);
        tail.quadTo(28, 30, 31, 24 + 2 * flap);
        tail.quadTo(26, 26, 20, 18);
        p.drawPath(tail);
        p.drawEllipse(QPointF(17, 19), 7, 6);
        QPainterPath headPath;
        headPath.moveTo(1, 1);
        headPath.lineTo(12, 5);
        headPath.quadTo(16, 10, 12, 14);
        headPath.lineTo(5, 12);
        headPath.closeSubpath();
        p.drawPath(headPath);
        p.setBrush(belly);
        p.drawEllipse(QPointF(15, 21), 3.5, 3);
        // Spikes along the back and a little horn: a dragon, not a bird.
        p.setBrush(QColor(0xff, 0xb3, 0x1a));
        for (int i = 0; i < 3; ++i) {
            const QPointF base(19 + i * 3.5, 13.5 + i * 1.5);
            p.drawPolygon(
                QPolygonF({base, base + QPointF(3.5, -3.5 + flap * 0.5), base + QPointF(3.5, 0.5)}));
        }
        p.drawPolygon(QPolygonF({QPointF(11, 4.5), QPointF(15, 0.5), QPointF(13.5, 6.5)}));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(9, 7), 2.2, 2.2);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(9.5, 7.2), 1.1, 1.1);
        // The orange puff at the mouth shows in frames 0 and 3, twice per beat.
        if (f % 3 == 0) {
            p.setBrush(QColor(0xff, 0x9f, 0x1a, 220));
            p.drawEllipse(QPointF(3, 11), 2, 1.6);
        }
        frames.push_back(image);
    }
    return frames;
}

// Replaces an existing file. A short write counts as a failure like a failed open, and the result
// goes back to main, which decides the exit code.
bool save(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before the application object exists, since the platform is chosen there. It
    // lets the tool run without a display, while the application is still needed for fonts and
    // text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object was made, because that takes Qt's own options out of
    // argc. A wrong call ends with 2, a failed write with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // One row per GIF. control goes into the file name, and frames must fit the paint function:
    // monkWithDrum needs 5 and monkeyWithBanana 7, as they index tables by frame.
    struct Icon {
        int control;
        QSize size;
        int frames;
        int delay; // hundredths of a second
        void (*paint)(QPainter&, int, double);
    };
    const Icon icons[] = {
        {1, {128, 128}, 4, 18, girlWithKitten},     {2, {130, 130}, 11, 9, girlWithPompoms},
        {3, {128, 128}, 4, 16, girlWithCreature},   {4, {128, 112}, 5, 14, monkWithDrum},
        {5, {112, 111}, 2, 35, rockingHorse},       {6, {124, 120}, 17, 7, dancingChildren},
        {7, {112, 116}, 4, 20, teddyBear},          {8, {128, 128}, 7, 16, monkeyWithBanana},
        {9, {128, 128}, 2, 60, babyInBlanket},      {10, {100, 120}, 4, 18, creatureOnToadstool},
        {12, {100, 120}, 4, 20, boyOnSwimmingRing},
    };
    bool ok = true;
    for (const Icon& icon : icons) {
        const auto frames = animate(icon.size, icon.frames, icon.delay, icon.paint);
        // save stands before ok, so it runs even after an earlier failure: one bad file does not
        // keep the others from being written, yet the error is remembered.
        ok = save(QStringLiteral("%1/MyRxGIFAnimator%2.gif").arg(folder).arg(icon.control),
                  writeGif(frames)) &&
             ok;
    }
    QImage back = background();
    if (!back.save(folder + QStringLiteral("/background.jpg"), "JPEG", 90)) {
        std::fprintf(stderr, "cannot write the background\n");
        ok = false;
    }
    // Six frames of 8 jiffies make one wing beat last 48/60, or 0.8 seconds.
    ok = save(folder + QStringLiteral("/dragon.ani"), writeAni(dragonFrames(), {1, 1}, {8, 8, 8, 8, 8, 8})) &&
         ok;
    return ok ? 0 : 1;
}
