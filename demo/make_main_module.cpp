// Writes the launcher's resource module: a "wav" cue per icon (the caption
// spoken by espeak-ng, or a chime of its own when espeak-ng is missing) and
// the animated pointer "dragon".
//   tovalin-demo-main OUT.dll
#include "DragonCursor.h"
#include "LauncherCues.h"

#include "Narration.h"
#include "PackageWriter.h"
#include "Wave.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tovalin-demo-main OUT.dll\n");
        return 2;
    }
    using content::ResourceId;
    content::PackageWriter writer;
    const bool speech = !lesson::speechSynthesizer().isEmpty();
    int index = 0;
    for (const demo::Cue& cue : demo::launcherCues()) {
        std::optional<swfwrite::Audio> sound;
        if (speech) sound = lesson::speak(QString::fromUtf8(cue.caption), QStringLiteral("cmn"), 150);
        if (!sound) {
            // Each icon its own little tune: two notes a step apart, then a
            // third that climbs with the icon's place.
            static const double scale[] = {261.63, 293.66, 329.63, 392.00, 440.00,
                                           523.25, 587.33, 659.25, 783.99};
            const int i = index % 7;
            sound = lesson::notes({scale[i], scale[i + 1], scale[i + 2]}, 0.16);
        }
        // 11 kHz is plenty for a word or two and keeps the module small.
        *sound = sound->resampled(11025);
        sound->appendSilence(0.05);
        sound->normalize(0.8f);
        writer.add({ResourceId::name(QStringLiteral("wav")), ResourceId::name(QString::fromLatin1(cue.name)),
                    0x0804, swfwrite::writeWave(*sound)});
        ++index;
    }
    const std::vector<QImage> frames = demo::dragonFrames();
    writer.add({ResourceId::number(content::RT_RCDATA), ResourceId::name(QStringLiteral("dragon")), 0x0804,
                demo::aniFile(frames, demo::dragonHotSpot(), {0, 1, 2, 3, 2, 1}, 8)});

    QString error;
    const QByteArray module = writer.build(&error);
    QSaveFile f(args[1]);
    if (module.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(module) != module.size() ||
        !f.commit()) {
        std::fprintf(stderr, "tovalin-demo-main: %s: %s\n", qPrintable(args[1]),
                     qPrintable(module.isEmpty() ? error : f.errorString()));
        return 1;
    }
    return 0;
}
