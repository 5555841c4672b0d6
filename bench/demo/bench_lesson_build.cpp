// Time to make each demo package from its text, as the build does it: the
// voice (espeak-ng, or the melody with --melody), the glyph outlines, the
// ADPCM sound and the package module. The goal is a few seconds per package
// and the whole demo well under two minutes on one core, since CI builds it
// twice (once under the sanitizers).
//
//   bench_lesson_build [--melody] [LESSONS_DIR]
//   (LESSONS_DIR defaults to $TOVALIN_SOURCE_DIR/demo/lessons)
#include "LessonPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool melodyOnly = args.removeAll(QStringLiteral("--melody")) > 0;
    const QString dir =
        !args.isEmpty()
            ? args[0]
            : QDir(qEnvironmentVariable("TOVALIN_SOURCE_DIR")).filePath(QStringLiteral("demo/lessons"));
    const auto font = swfwrite::GlyphFont::open(swfwrite::GlyphFont::findDefaultFont());
    if (!font) {
        std::fprintf(stderr, "bench_lesson_build: no CJK font installed\n");
        return 1;
    }
    const QStringList sources = QDir(dir).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "bench_lesson_build: no package texts in %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("voice: %s\n", melodyOnly || lesson::speechSynthesizer().isEmpty() ? "melody" : "espeak-ng");
    std::printf("%-12s %8s %8s %10s %10s\n", "package", "movies", "seconds", "bytes", "movie s");
    double total = 0, worst = 0;
    for (const QString& name : sources) {
        QFile f(QDir(dir).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) return 1;
        QString error;
        const auto source = lesson::parsePackageSource(lesson::decodeText(f.readAll()), &error);
        if (!source) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const auto build = lesson::buildPackage(*source, dir, *font, !melodyOnly, {}, &error);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!build) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
            return 1;
        }
        double played = 0;
        for (const auto& m : build->movies)
            played += m.seconds;
        std::printf("%-12s %8zu %8.2f %10lld %10.1f\n", qPrintable(name), build->movies.size(), seconds,
                    static_cast<long long>(build->module.size()), played);
        total += seconds;
        worst = std::max(worst, seconds);
    }
    std::printf("total %.2f s, slowest package %.2f s (goal: under 120 s in all, a few seconds each)\n",
                total, worst);
    return 0;
}
