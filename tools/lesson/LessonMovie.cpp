/*
 * Turns a verse and its narration into one finished movie. The voice is resampled first, because
 * its sample count fixes the number of frames; then the title, lines, star and chick are laid out
 * in pixels and defined as shapes in twips. A loop over the frames sends only changes to what is
 * on stage, plus that frame's slice of sound. The writer records calls in order, so a depth must
 * be filled before it is modified.
 */
#include "LessonMovie.h"

#include "Adpcm.h"
#include "MovieWriter.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lesson {

using swfwrite::ColorTransform;
using swfwrite::MovieWriter;
using swfwrite::Shape;

namespace {

constexpr int kTwips = 20;

// Depths on the display list.
constexpr uint16_t kDepthFrame = 1;
constexpr uint16_t kDepthPanel = 2;
constexpr uint16_t kDepthTitle = 3;
constexpr uint16_t kDepthMarker = 9;
constexpr uint16_t kDepthFirstLine = 10;
constexpr uint16_t kDepthChick = 200;

const QColor kBackground(0xFF, 0xF3, 0xD6);
const QColor kBorder(0x7C, 0xB3, 0x42);
const QColor kPanel(0xFF, 0xFF, 0xFF);
const QColor kTitle(0xB7, 0x1C, 0x1C);
const QColor kText(0x1A, 0x3A, 0x6B);
const QColor kHighlight(0xE6, 0x51, 0x00);

// Picks the first of the four stream rates that is not below the wanted one, so 16000 gives code 2
// and the voice is resampled to 22050. Anything above 44100 is brought down to that.
int rateCode(int rate) {
    if (rate <= 5512) return 0;
    if (rate <= 11025) return 1;
    if (rate <= 22050) return 2;
    return 3;
}

int codeRate(int code) {
    static const int rates[] = {5512, 11025, 22050, 44100};
    return rates[code];
}

QTransform pixels() {
    return QTransform::fromScale(kTwips, kTwips);
}

Shape frameShape(QSize stage) {
    Shape s;
    const int line = s.addLine(6 * kTwips, kBorder);
    QPainterPath p;
    p.addRoundedRect(QRectF(10, 10, stage.width() - 20, stage.height() - 20), 24, 24);
    s.addPath(p, pixels(), 0, line);
    return s;
}

Shape panelShape(const QRectF& r) {
    Shape s;
    const int fill = s.addFill(kPanel);
    QPainterPath p;
    p.addRoundedRect(r, 18, 18);
    s.addPath(p, pixels(), fill);
    return s;
}

// A five-pointed star around (0, 0), radius r pixels.
Shape markerShape(double r) {
    Shape s;
    const int fill = s.addFill(QColor(0xFF, 0xB3, 0x00));
    QPainterPath p;
    for (int k = 0; k < 10; ++k) {
        // Starts straight up, since y grows downwards, and turns 36 degrees a step. With r = 10
        // the first point is (0, -10) and the next lies 4.5 from the centre.
        const double a = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
        const double rr = (k % 2) ? r * 0.45 : r;
        const QPointF pt(rr * std::cos(a), rr * std::sin(a));
        k == 0 ? p.moveTo(pt) : p.lineTo(pt);
    }
    p.closeSubpath();
    s.addPath(p, pixels(), fill);
    return s;
}

// A yellow chick facing right, its feet at (0, 0), about 70 pixels tall.
Shape chickShape() {
    Shape s;
    const int yellow = s.addFill(QColor(0xFF, 0xD5, 0x4F));
    const int wing = s.addFill(QColor(0xFB, 0xC0, 0x2D));
    const int orange = s.addFill(QColor(0xFB, 0x8C, 0x00));
    const int black = s.addFill(QColor(0x21, 0x21, 0x21));
    const int cheek = s.addFill(QColor(0xFF, 0x8A, 0x80));
    const QTransform t = pixels();

    QPainterPath body;
    body.addEllipse(QPointF(0, -34), 30, 28);
    s.addPath(body, t, yellow);
    // Parts on the body name yellow as the fill around them.
    QPainterPath eye;
    eye.addEllipse(QPointF(10, -44), 4, 4.5);
    s.addPath(eye, t, black, 0, yellow);
    QPainterPath blush;
    blush.addEllipse(QPointF(14, -33), 4, 2.5);
    s.addPath(blush, t, cheek, 0, yellow);
    QPainterPath wingPath;
    wingPath.moveTo(-16, -34);
    wingPath.quadTo(-4, -30, -6, -18);
    wingPath.quadTo(-18, -20, -16, -34);
    s.addPath(wingPath, t, wing, 0, yellow);
    // Beak, tuft and feet stand free of the body.
    QPainterPath beak;
    // The body spans x from -30 to 30 and y from -62 to -6. The beak starts at 31, the tuft ends
    // at -63 and the feet begin at -5, so none touches it and no surrounding fill is named.
    beak.moveTo(31, -40);
    beak.lineTo(42, -36);
    beak.lineTo(31, -31);
    beak.closeSubpath();
    s.addPath(beak, t, orange);
    QPainterPath tuft;
    tuft.moveTo(-2, -63);
    tuft.quadTo(2, -74, 8, -70);
    tuft.quadTo(4, -68, 4, -63);
    tuft.closeSubpath();
    s.addPath(tuft, t, orange);
    for (double x : {-10.0, 8.0}) {
        QPainterPath foot;
        foot.moveTo(x, -5);
        foot.lineTo(x + 4, -5);
        foot.lineTo(x + 9, 0);
        foot.lineTo(x - 4, 0);
        foot.closeSubpath();
        s.addPath(foot, t, orange);
    }
    return s;
}

QTransform at(double xPx, double yPx) {
    return QTransform::fromTranslate(xPx * kTwips, yPx * kTwips);
}

} // namespace

LessonMovie buildLessonMovie(const Verse& verse, const Narration& narration, const swfwrite::GlyphFont& font,
                             const MovieOptions& options) {
    const QSize stage = options.stage;
    const double fps = options.frameRate;
    const int code = rateCode(options.soundRate);
    const int rate = codeRate(code);
    const swfwrite::Audio audio = narration.audio.resampled(rate);
    const std::vector<int16_t> pcm = audio.toInt16();

    LessonMovie result;
    result.soundSamples = pcm.size();
    // Rounds up so that the tail of the voice gets a frame: 100000 samples at 11025 Hz and 12
    // frames a second make 108.8, hence 109. Empty audio still yields two frames.
    result.frames = std::max(2, int(std::ceil(double(pcm.size()) * fps / audio.rate)));
    result.seconds = result.frames / fps;

    MovieWriter movie(stage, fps);
    movie.setBackground(kBackground);

    // Layout: title at the top, the lines in a white panel below it, sized so
    // that the longest fits and all of them fit the panel's height.
    const double titleSize = 34;
    const double titleWidth = font.advance(verse.title, titleSize);
    const QRectF panel(36, 88, stage.width() - 72, stage.height() - 88 - 92);
    const int n = std::max<int>(1, int(verse.lines.size()));
    // With eight lines on the default stage the panel is 300 high, so the pitch is 284 / 8 = 35.5
    // and the size 26.3. With four lines the caps of 64 and 44 apply.
    const double pitch = std::min(64.0, (panel.height() - 16) / n);
    double size = std::min(44.0, pitch * 0.74);
    double widest = 0;
    for (const QString& line : verse.lines)
        widest = std::max(widest, font.advance(line, 1.0));
    const double usable = panel.width() - 90; // room for the star on the left
    if (widest * size > usable) size = usable / widest;

    movie.place(movie.defineShape(frameShape(stage)), kDepthFrame);
    movie.place(movie.defineShape(panelShape(panel)), kDepthPanel);
    {
        Shape title;
        const int fill = title.addFill(kTitle);
        const double x = std::max(20.0, (stage.width() - titleWidth) / 2);
        font.addText(title, verse.title, QPoint(int(x * kTwips), int(62 * kTwips)), titleSize, fill);
        if (!title.isEmpty()) movie.place(movie.defineShape(title), kDepthTitle);
    }
    std::vector<QPointF> lineAnchor; // where the star stands for each line
    std::vector<bool> linePlaced;
    const double blockTop = panel.top() + (panel.height() - pitch * n) / 2;
    for (int i = 0; i < int(verse.lines.size()); ++i) {
        Shape line;
        const int fill = line.addFill(kText);
        const double width = font.advance(verse.lines[i], size);
        const double x = panel.left() + 45 + (usable - width) / 2;
        const double baseline = blockTop + pitch * (i + 0.5) + size * 0.36;
        font.addText(line, verse.lines[i], QPoint(int(x * kTwips), int(baseline * kTwips)), size, fill);
        // Both vectors get an entry even for a line without outlines, so index i means the same
        // line everywhere. Such a line leaves its depth empty, and the frame loop must not modify
        // it.
        lineAnchor.emplace_back(x - size * 0.6, blockTop + pitch * (i + 0.5));
        linePlaced.push_back(!line.isEmpty());
        if (!line.isEmpty()) movie.place(movie.defineShape(line), uint16_t(kDepthFirstLine + i));
    }
    const uint16_t marker = movie.defineShape(markerShape(std::max(8.0, size * 0.28)));
    const uint16_t chick = movie.defineShape(chickShape());
    const double chickX = stage.width() - 70, chickY = stage.height() - 22;
    movie.place(chick, kDepthChick, at(chickX, chickY));

    swfwrite::StreamFormat format;
    format.rateCode = code;
    // A frame's share need not be whole: 11025 / 12 is 918.75, declared as 919, while the blocks
    // below hold 918 or 919 samples.
    format.samplesPerFrame = int(std::lround(audio.rate / fps));
    movie.soundStreamHead(format);

    // The small addend keeps a time that belongs on frame 7 but computes as 6.9999999999 from
    // landing on frame 6.
    auto frameOf = [&](double seconds) { return int(std::floor(seconds * fps + 1e-9)); };
    bool markerShown = false;
    for (int f = 0; f < result.frames; ++f) {
        const double t = f / fps;
        // Highlight: back to the plain colour where a line ends, the
        // highlight colour where one begins (a line may end and the next
        // begin in the same frame).
        int speaking = -1;
        // lineEnd is read with the same index, so it must be at least as long as lineStart.
        for (int i = 0; i < int(verse.lines.size()) && i < int(narration.lineStart.size()); ++i) {
            if (!linePlaced[i]) continue;
            // Only the colour is sent, which leaves the line where it stands. The identity has to
            // be sent, as a missing colour would keep the tint.
            if (f > 0 && frameOf(narration.lineEnd[i]) == f && frameOf(narration.lineStart[i]) != f)
                movie.modify(uint16_t(kDepthFirstLine + i), std::nullopt, ColorTransform::identity());
        }
        for (int i = 0; i < int(verse.lines.size()) && i < int(narration.lineStart.size()); ++i) {
            // Tested before the skip below, so the chick hops for a line without outlines too. If
            // spans overlap, the later line wins.
            if (t >= narration.lineStart[i] && t < narration.lineEnd[i]) speaking = i;
            if (!linePlaced[i] || frameOf(narration.lineStart[i]) != f) continue;
            movie.modify(uint16_t(kDepthFirstLine + i), std::nullopt, ColorTransform::tint(kHighlight));
            const QTransform where = at(lineAnchor[i].x(), lineAnchor[i].y());
            if (markerShown) {
                movie.modify(kDepthMarker, where);
            } else {
                movie.place(marker, kDepthMarker, where);
                markerShown = true;
            }
        }
        // The chick hops while a line is read and sways gently otherwise.
        const double hop = speaking >= 0 ? 9 * std::fabs(std::sin(std::numbers::pi * t * 2.5)) : 0;
        const double sway = speaking >= 0 ? 0 : 4 * std::sin(2 * std::numbers::pi * t * 0.5);
        // The rotation comes first in the product, so the chick turns about its feet at (0, 0)
        // before it is moved into place.
        if (f > 0)
            movie.modify(kDepthChick,
                         QTransform::fromTranslate(0, 0).rotate(sway) * at(chickX, chickY - hop));

        // One frame's end is the next one's start by the same formula, so no sample is lost or
        // repeated between blocks. Frames past the voice's end get no block.
        const size_t from = size_t(std::floor(f * audio.rate / fps));
        const size_t to = std::min(pcm.size(), size_t(std::floor((f + 1) * audio.rate / fps)));
        if (from < to)
            movie.soundStreamBlock(swfwrite::encodeAdpcm(
                std::vector<int16_t>(pcm.begin() + long(from), pcm.begin() + long(to))));
        // These tags must come before showFrame to belong to the last frame.
        if (f == result.frames - 1) {
            if (markerShown) movie.remove(kDepthMarker);
            movie.stopAction();
        }
        movie.showFrame();
    }
    result.swf = movie.finish(options.compress);
    return result;
}

} // namespace lesson
