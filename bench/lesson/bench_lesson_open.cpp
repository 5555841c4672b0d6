// From the press on a category icon to the first movie frame painted in the
// lesson window: what the launcher's press handler starts (create the window,
// load the package, copy the opening movie, hand it to the surface, show the
// window modally) until the movie surface has painted once. The package is
// 1 MB: an opening movie of about 300 KB and lesson movies filling the rest.
//
//   bench_lesson_open [RUNS [PACKAGE KEY]]   (QT_QPA_PLATFORM=offscreen by default)
//
// With PACKAGE and KEY ("Dx", "Qzw", ...), that package is opened instead.
#include "FlashControl.h"
#include "LessonWindow.h"
#include "PackageWriter.h"
#include "SmallMovie.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times the paint of the movie surface, painting included.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || painted || watched->objectName() != QLatin1String("Flash1"))
            return false;
        watched->removeEventFilter(this);
        watched->event(event); // the paint itself, timed too
        painted = true;
        surfaceClass = watched->metaObject()->className();
        if (auto* flash = dynamic_cast<FlashControl*>(watched)) frames = flash->totalFrames();
        elapsedNs = clock.nsecsElapsed();
        QTimer::singleShot(0, static_cast<QWidget*>(watched)->window(), &QWidget::close);
        return true;
    }
    QElapsedTimer clock;
    qint64 elapsedNs = 0;
    bool painted = false;
    QByteArray surfaceClass;
    int frames = -1;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    QTemporaryDir folder;
    content::PackageWriter writer;
    const auto rcdata = content::ResourceId::number(content::RT_RCDATA);
    QByteArray list;
    for (int i = 1; i <= 10; ++i)
        list += "L" + QByteArray::number(i) + ",第" + QByteArray::number(i) + "课\r\n";
    writer.add({rcdata, content::ResourceId::name("list"), 0x0804, list});
    writer.add({rcdata, content::ResourceId::name("Flash0"), 0x0804,
                lessontest::smallMovie(48, qRgb(135, 206, 235), 300 * 1024)});
    writer.add({rcdata, content::ResourceId::name("yw"), 0x0804, "<html><body>yw</body></html>"});
    for (int i = 1; i <= 10; ++i)
        writer.add({rcdata, content::ResourceId::name("L" + QString::number(i)), 0x0804,
                    lessontest::smallMovie(48, qRgb(135, 206, 235), 72 * 1024)});
    const lesson::LessonCategory* category =
        lesson::findLessonCategory(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("Dx"));
    if (!category) {
        std::fprintf(stderr, "no such category\n");
        return 2;
    }
    const QString packagePath = folder.filePath(category->packageFile);
    QString error;
    if (argc > 2) {
        if (!QFile::copy(QString::fromLocal8Bit(argv[2]), packagePath)) {
            std::fprintf(stderr, "cannot copy %s\n", argv[2]);
            return 1;
        }
    } else if (!writer.write(packagePath, &error)) {
        std::fprintf(stderr, "cannot write the package: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 packageSize = QFileInfo(packagePath).size();

    std::vector<double> ms;
    QByteArray surfaceClass;
    int frames = -1;
    for (int run = 0; run < runs + 2; ++run) { // two warm-up runs
        FirstPaint paint;
        app.installEventFilter(&paint);
        paint.clock.start();
        auto* window = new lesson::LessonWindow(*category, {nullptr, folder.path()});
        window->exec(); // closes itself once the surface has painted
        app.removeEventFilter(&paint);
        if (!paint.painted) {
            std::fprintf(stderr, "the movie surface never painted\n");
            return 1;
        }
        if (run >= 2) ms.push_back(paint.elapsedNs / 1e6);
        surfaceClass = paint.surfaceClass;
        frames = paint.frames;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    std::printf("lesson window open to first surface paint (%s, %s, package %lld bytes, %d runs)\n",
                qPrintable(QGuiApplication::platformName()), category->className,
                static_cast<long long>(packageSize), runs);
    std::printf("  surface %s, opening movie of %d frames\n", surfaceClass.constData(), frames);
    std::printf("  min %.2f ms  median %.2f ms  p95 %.2f ms  max %.2f ms  (goal: at most 100 ms)\n",
                ms.front(), median, p95, ms.back());
    return 0;
}
