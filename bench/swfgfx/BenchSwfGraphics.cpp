// Times the reference movies that hold bitmaps, texts, fonts or buttons:
// decoding each bitmap, laying out each text, and every frame drawn at
// 600x450 with them; and the frames of movies that show objects with
// filters or cached as bitmaps. Times are the thread's CPU time, so that other work on
// a shared machine does not count.
//   bench_swf_graphics [CORPUS_DIR] [--max-frames N]
#include "CorpusHarness.h"

#include "swf/bitmap/BitmapDecoder.h"
#include "swf/button/MovieGraphics.h"
#include "swf/format/TagParser.h"
#include "swf/render/DisplayListRenderer.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Only differences between two calls on the same thread mean anything; time spent blocked or
// descheduled is not in them.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Takes its vector by value, so sorting leaves the caller's samples in order. An empty series
// gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank without interpolating: for 5 samples and p = 0.95, 0.95 * 4 + 0.5
    // = 4.3 gives index 4, the largest.
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Whether something on the display list has filters or is cached.
bool hasEffects(const swf::SpriteInstance& sprite, int nesting = 0) {
    // Ends the recursion on deeply nested sprites; level kMaxNesting itself is still searched.
    if (nesting > swf::PlayerContext::kMaxNesting) return false;
    for (const auto& [depth, child] : sprite.children()) {
        if (swf::drawnAsBitmap(*child)) return true;
        if (child->sprite && hasEffects(*child->sprite, nesting + 1)) return true;
    }
    return false;
}

void report(const char* what, const std::vector<double>& ms) {
    std::printf("%-40s %6zu  median %8.3f ms  p95 %8.3f ms  max %8.3f ms\n", what, ms.size(), percentile(ms, 0.5),
                percentile(ms, 0.95), percentile(ms, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    // Device fonts need Qt's font database, which wants a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes the options it knows out of argc and argv, so the loop below sees only what is
    // left.
    QGuiApplication app(argc, argv);
    QString root;
    int maxFrames = 100;
    for (int i = 1; i < argc; ++i) {
        // The extra increment consumes the number, which would otherwise be taken for the
        // directory. If several directories are given, the last one counts.
        if (!std::strcmp(argv[i], "--max-frames") && i + 1 < argc)
            maxFrames = std::atoi(argv[++i]);
        else
            root = QString::fromLocal8Bit(argv[i]);
    }
    if (root.isEmpty()) root = swftest::corpusRoot();
    if (root.isEmpty()) {
        std::fprintf(stderr, "usage: bench_swf_graphics CORPUS_DIR (or set TOVALIN_SOURCE_DIR)\n");
        return 2;
    }
    QStringList movies;
    QDirIterator it(root, {"*.swf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        movies << it.next();
    // The iterator promises no order; sorting makes runs visit the movies in the same sequence.
    movies.sort();

    std::vector<double> bitmapMs, textMs, frameMs, effectMs;
    int used = 0, withEffects = 0;
    // One target image serves every movie, which keeps its allocation out of the frame times.
    QImage image(600, 450, QImage::Format_ARGB32_Premultiplied);
    for (const QString& path : movies) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        swf::Movie movie;
        // The span only views bytes, which is declared before movie and therefore outlives it.
        if (!movie.load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                 static_cast<size_t>(bytes.size()))))
            continue;
        // Borrowed pointers to characters owned through the dictionary's shared pointers; they are
        // used only before the first advance().
        std::vector<const swf::RawCharacter*> bitmaps, texts;
        // The counter is wider than the 16-bit ids: a uint16_t would wrap from 0xFFFF to 0 and the
        // loop would never end.
        for (uint32_t id = 0; id <= 0xFFFF; ++id) {
            const swf::Character* c = movie.dictionary().find(static_cast<uint16_t>(id));
            auto* raw = c ? std::get_if<std::shared_ptr<const swf::RawCharacter>>(c) : nullptr;
            if (!raw) continue;
            if (swf::isBitmapTag((*raw)->tagCode)) bitmaps.push_back(raw->get());
            if (swf::TextDrawer::isTextTag((*raw)->tagCode)) texts.push_back(raw->get());
        }
        const auto& counts = movie.tagCounts().byCode;
        const bool buttons = counts.count(swf::tags::DefineButton) || counts.count(swf::tags::DefineButton2);
        // Decided once, before the first advance(), from the display list as load() left it. The
        // answer sends all of this movie's frames to one of the two frame series.
        const bool effects = movie.root() && hasEffects(*movie.root());
        withEffects += effects;
        if (bitmaps.empty() && texts.empty() && !buttons && !effects) continue;
        ++used;
        for (const swf::RawCharacter* b : bitmaps) {
            const double start = threadMs();
            // The decoded image is dropped at once; only the time is kept.
            swf::decodeBitmap(*b, movie.dictionary().jpegTables);
            bitmapMs.push_back(threadMs() - start);
        }
        {
            // A new drawer for each movie, with each text laid out once, so no sample repeats an
            // earlier layout.
            swf::TextDrawer drawer;
            drawer.setMovie(&movie);
            for (const swf::RawCharacter* t : texts) {
                const double start = threadMs();
                drawer.geometry(*t);
                textMs.push_back(threadMs() - start);
            }
        }
        // Graphics and renderer live for the whole movie, so anything they keep from one frame can
        // serve the next, but nothing carries over to another movie.
        swf::MovieGraphics graphics;
        graphics.setMovie(&movie);
        swf::DisplayListRenderer renderer;
        const int frames = std::min(movie.frameCount(), maxFrames);
        for (int i = 0; i < frames; ++i) {
            const double start = threadMs();
            // Frame 0 is drawn as loaded, so the first sample holds no advance.
            if (i > 0) movie.advance();
            // Constructing the painter is part of the sample; its destruction is not, because the
            // time is taken before the loop body's scope ends.
            swf::PainterRenderer painter(image);
            graphics.attach(painter, renderer);
            renderer.render(movie, painter, image.size());
            (effects ? effectMs : frameMs).push_back(threadMs() - start);
        }
    }
    std::printf("movies with bitmaps, texts, buttons or effects: %d of %lld (%d with filters or cached bitmaps)\n",
                used, static_cast<long long>(movies.size()), withEffects);
    report("bitmap decode (each)", bitmapMs);
    report("text layout (each, first time)", textMs);
    report("frame at 600x450 (advance + render)", frameMs);
    report("frame with filters or caching", effectMs);
    return 0;
}
