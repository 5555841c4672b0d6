// The movie surface playing a lesson-like movie at 24 fps in an 800x600
// window; prints the CPU time it took as a share of one core.
//   bench_swf_surface_cpu [SECONDS] [MOVIE]
// Without MOVIE it plays a lesson-like movie made here (LessonLikeMovie.h).
#include "LessonLikeMovie.h"
#include "surface/MovieSurface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

using namespace swftest;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath("lesson.swf");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const auto bytes = swfbench::lessonLikeMovie();
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    MovieSurface surface;
    surface.resize(800, 600);
    surface.setMovie(path);
    surface.show();
    surface.play();
    // Settle first so that start-up work does not count.
    QElapsedTimer wall;
    double cpuStart = 0;
    int paintsStart = 0;
    QTimer::singleShot(1000, [&] {
        cpuStart = cpuSeconds();
        paintsStart = surface.renderCount();
        wall.start();
        QTimer::singleShot(seconds * 1000, [&] {
            const double cpu = cpuSeconds() - cpuStart;
            const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
            std::printf("played %.1f s at %.0f fps in an 800x600 window: %d pictures drawn\n", elapsed,
                        surface.movie().frameRate(), surface.renderCount() - paintsStart);
            std::printf("CPU: %.2f s = %.2f%% of one core\n", cpu, 100.0 * cpu / elapsed);
            app.quit();
        });
    });
    return app.exec();
}
