// Renders every frame of every reference movie at 600x450 on one thread and
// prints the median and 95th percentile milliseconds per frame, and the
// time to load a movie. Times are the thread's CPU time, so that other work
// on a shared machine does not count.
//   bench_swf_render [CORPUS_DIR] [--max-frames N]
// With --movie FILE (as often as wanted) it plays those movies instead, as
// the movie surface plays them (scripts, texts, bitmaps, buttons), and
// prints per movie the median and 95th percentile of drawing a whole frame
// at 600x450 over its first N frames (300 unless --max-frames), and apart
// from it what the frame's advance (with its scripts) cost, in the CPU time
// of the whole process. --no-raster-cache draws every shape anew.
#include "CorpusHarness.h"
#include "LessonLikeMovie.h"

#include "swf/avm1/Runner.h"
#include "swf/button/MovieGraphics.h"
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/PainterRenderer.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Milliseconds of CPU this thread has used.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Milliseconds of CPU the whole process has used: the painter hands large
// fills and blends to worker threads, which the per-movie numbers count.
double processMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Plays each movie as the surface does and times whole frames drawn.
int playMovies(const QStringList& paths, int maxFrames, bool keepPixels) {
    QImage image(600, 450, QImage::Format_ARGB32_Premultiplied);
    int failed = 0;
    for (const QString& path : paths) {
        swf::avm1::Runner actions;
        swf::Movie movie;
        actions.attach(movie);
        std::string error;
        if (!movie.loadFile(path.toStdString(), &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), error.c_str());
            ++failed;
            continue;
        }
        swf::MovieGraphics graphics;
        graphics.setMovie(&movie);
        swf::DisplayListRenderer renderer;
        if (!keepPixels) renderer.rasterCache().setBudget(0);
        movie.play();
        std::vector<double> drawMs, advanceMs;
        for (int i = 0; i < maxFrames; ++i) {
            if (i > 0) {
                const double start = processMs();
                movie.advance();
                advanceMs.push_back(processMs() - start);
            }
            const double start = processMs();
            swf::PainterRenderer painter(image);
            graphics.attach(painter, renderer);
            renderer.render(movie, painter, image.size());
            drawMs.push_back(processMs() - start);
        }
        std::printf("%-22s (at frame %d of %d)\n", qPrintable(QFileInfo(path).fileName()), movie.currentFrame() + 1,
                    movie.frameCount());
        std::printf("%-22s %4zu frames at 600x450: draw median %7.3f ms  p95 %7.3f ms  max %7.3f ms | "
                    "advance median %6.3f ms  p95 %6.3f ms\n",
                    qPrintable(QFileInfo(path).fileName()), drawMs.size(), percentile(drawMs, 0.5),
                    percentile(drawMs, 0.95), percentile(drawMs, 1.0), percentile(advanceMs, 0.5),
                    percentile(advanceMs, 0.95));
        const swf::RasterCache& cache = renderer.rasterCache();
        std::printf("%-22s raster cache: %llu hits, %llu misses, %zu pictures in %.1f MB\n", "",
                    static_cast<unsigned long long>(cache.hits()), static_cast<unsigned long long>(cache.misses()),
                    cache.size(), static_cast<double>(cache.bytes()) / (1024.0 * 1024.0));
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QString root;
    QStringList files;
    int maxFrames = -1;
    bool keepPixels = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--max-frames") && i + 1 < argc)
            maxFrames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-raster-cache"))
            keepPixels = false;
        else if (!std::strcmp(argv[i], "--movie") && i + 1 < argc)
            files << QString::fromLocal8Bit(argv[++i]);
        else
            root = QString::fromLocal8Bit(argv[i]);
    }
    if (!files.isEmpty()) {
        // Device fonts need Qt's font database, which wants a GUI application.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return playMovies(files, maxFrames > 0 ? maxFrames : 300, keepPixels);
    }
    if (maxFrames <= 0) maxFrames = 200;
    if (root.isEmpty()) root = swftest::corpusRoot();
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
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        swf::Movie movie;
        const double loadStart = threadMs();
        const bool ok = movie.load(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
        const double load = threadMs() - loadStart;
        if (!ok) continue;
        ++loaded;
        loadMs.push_back(load);
        swf::DisplayListRenderer renderer;
        const int frames = std::min(movie.frameCount(), maxFrames);
        for (int i = 0; i < frames; ++i) {
            const double start = threadMs();
            if (i > 0) movie.advance();
            swf::PainterRenderer painter(image);
            renderer.render(movie, painter, image.size());
            const double ms = threadMs() - start;
            frameMs.push_back(ms);
            // Many reference movies draw through ActionScript, which this
            // engine does not run yet: their frames are empty.
            if (!movie.root()->children().empty()) drawnMs.push_back(ms);
        }
    }
    // The lesson-like movie: every frame at 600x450, five times over.
    {
        const auto bytes = swfbench::lessonLikeMovie();
        std::vector<double> lessonMs;
        for (int round = 0; round < 5; ++round) {
            swf::Movie movie;
            movie.load(bytes);
            swf::DisplayListRenderer renderer;
            for (int i = 0; i < movie.frameCount(); ++i) {
                const double start = threadMs();
                if (i > 0) movie.advance();
                swf::PainterRenderer painter(image);
                renderer.render(movie, painter, image.size());
                lessonMs.push_back(threadMs() - start);
            }
        }
        std::printf("lesson-like movie, %zu frames at 600x450: median %.3f ms, p95 %.3f ms per frame\n",
                    lessonMs.size(), percentile(lessonMs, 0.5), percentile(lessonMs, 0.95));
    }
    std::printf("movies: %d loaded of %lld, frames rendered at 600x450: %zu (at most %d per movie)\n", loaded,
                static_cast<long long>(movies.size()), frameMs.size(), maxFrames);
    std::printf("ms per frame (advance + render): median %.3f, p95 %.3f, max %.3f\n",
                percentile(frameMs, 0.5), percentile(frameMs, 0.95), percentile(frameMs, 1.0));
    std::printf("ms per frame with something placed (%zu frames): median %.3f, p95 %.3f\n", drawnMs.size(),
                percentile(drawnMs, 0.5), percentile(drawnMs, 0.95));
    std::printf("ms to load a movie: median %.3f, p95 %.3f, max %.3f\n", percentile(loadMs, 0.5),
                percentile(loadMs, 0.95), percentile(loadMs, 1.0));
    return 0;
}
