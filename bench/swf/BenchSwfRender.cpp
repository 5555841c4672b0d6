// Renders every frame of every reference movie at 600x450 on one thread and
// prints the median and 95th percentile milliseconds per frame, and the
// time to load a movie.
//   bench_swf_render [CORPUS_DIR] [--max-frames N]
#include "CorpusHarness.h"

#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/PainterRenderer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    QString root;
    int maxFrames = 200;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--max-frames") && i + 1 < argc)
            maxFrames = std::atoi(argv[++i]);
        else
            root = QString::fromLocal8Bit(argv[i]);
    }
    if (root.isEmpty())
        root = swftest::corpusRoot();
    if (root.isEmpty()) {
        std::fprintf(stderr, "usage: bench_swf_render CORPUS_DIR (or set TOVALIN_SOURCE_DIR)\n");
        return 2;
    }
    QStringList movies;
    QDirIterator it(root, {"*.swf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        movies << it.next();
    movies.sort();

    std::vector<double> frameMs, drawnMs, loadMs;
    QImage image(600, 450, QImage::Format_ARGB32_Premultiplied);
    int loaded = 0;
    for (const QString& path : movies) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        swf::Movie movie;
        QElapsedTimer t;
        t.start();
        const bool ok = movie.load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
        const double load = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (!ok)
            continue;
        ++loaded;
        loadMs.push_back(load);
        swf::DisplayListRenderer renderer;
        const int frames = std::min(movie.frameCount(), maxFrames);
        for (int i = 0; i < frames; ++i) {
            t.restart();
            if (i > 0)
                movie.advance();
            swf::PainterRenderer painter(image);
            renderer.render(movie, painter, image.size());
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            frameMs.push_back(ms);
            // Many reference movies draw through ActionScript, which this
            // engine does not run yet: their frames are empty.
            if (!movie.root()->children().empty())
                drawnMs.push_back(ms);
        }
    }
    std::printf("movies: %d loaded of %lld, frames rendered at 600x450: %zu (at most %d per movie)\n", loaded,
        static_cast<long long>(movies.size()), frameMs.size(), maxFrames);
    std::printf("ms per frame (advance + render): median %.3f, p95 %.3f, max %.3f\n", percentile(frameMs, 0.5),
        percentile(frameMs, 0.95), percentile(frameMs, 1.0));
    std::printf("ms per frame with something placed (%zu frames): median %.3f, p95 %.3f\n", drawnMs.size(),
        percentile(drawnMs, 0.5), percentile(drawnMs, 0.95));
    std::printf("ms to load a movie: median %.3f, p95 %.3f, max %.3f\n", percentile(loadMs, 0.5), percentile(loadMs, 0.95),
        percentile(loadMs, 1.0));
    return 0;
}
