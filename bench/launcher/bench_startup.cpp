// Start-up time of the launcher: from starting the "tovalin" process to the
// first paint of the launcher window, several runs, printed in milliseconds.
// The program is copied into a scratch folder with a "Main.dll" of eleven
// cues and the pointer, as it is installed; the launcher reports its first
// paint on standard output and ends when TOVALIN_EXIT_AFTER_FIRST_PAINT is set.
//
// Usage: bench_launcher_startup [runs] [path-to-tovalin]
// The display is whatever QT_QPA_PLATFORM / DISPLAY say (offscreen when unset).
#include "CursorWriter.h"
#include "PackageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QCoreApplication::applicationDirPath() + "/../bin/tovalin";
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "no program at %s\n", qPrintable(program));
        return 2;
    }
    QTemporaryDir folder;
    const QString copy = folder.filePath("tovalin");
    QFile::copy(program, copy);
    QFile::setPermissions(copy, QFile::permissions(program));

    content::PackageWriter writer;
    const char* cues[] = {"Main4_1", "Main4_3", "Main6_1", "Main6_2", "Main6_3", "Main6_4",
                          "Main6_5", "Main6_6", "Main6_7", "Main6_8", "quit"};
    QByteArray wave(
        "RIFF\x24\x1f\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\0\x1f\0\0",
        44);
    wave.append(QByteArray(8000, char(0x80)));
    for (const char* cue : cues)
        writer.add({content::ResourceId::name("wav"), content::ResourceId::name(cue), 0x0409, wave});
    QImage frame(32, 32, QImage::Format_ARGB32);
    frame.fill(QColor(40, 180, 70));
    writer.add({content::ResourceId::number(content::RT_RCDATA), content::ResourceId::name("dragon"), 0x0409,
                pictures::writeAni({frame, frame.mirrored()}, {1, 1}, {6, 6})});
    QString error;
    if (!writer.write(folder.filePath("Main.dll"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOVALIN_EXIT_AFTER_FIRST_PAINT", "1");
    if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder.path());
        QElapsedTimer clock;
        clock.start();
        process.start(copy, {});
        double painted = -1;
        while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
            if (process.canReadLine() || process.waitForReadyRead(5000)) {
                if (process.readLine().startsWith("first-paint")) {
                    painted = double(clock.nsecsElapsed()) / 1e6;
                    break;
                }
            } else if (clock.elapsed() > 20000) {
                break;
            }
        }
        process.waitForFinished(10000);
        if (painted < 0) {
            std::fprintf(stderr, "run %d: no first paint\n", i + 1);
            return 1;
        }
        times.push_back(painted);
    }
    std::sort(times.begin(), times.end());
    std::printf("launcher start-up to first paint over %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
                runs, times.front(), times[times.size() / 2], times.back());
    return 0;
}
