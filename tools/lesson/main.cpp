// tovalin-lesson: makes read-along lessons.
//   tovalin-lesson movie OUT.swf --text VERSE.txt [options]
//   tovalin-lesson movie OUT.swf --title TITLE --line LINE... [options]
//   tovalin-lesson package OUT.dll SOURCE.txt [options]
#include "LessonPackage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

// Returns the exit code, so main() can report an error and leave in one statement.
int failWith(const QString& message) {
    std::fprintf(stderr, "tovalin-lesson: %s\n", qPrintable(message));
    return 1;
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so a failure leaves an
// existing file at the path untouched. A short write counts as a failure. The error pointer must
// not be null here.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Painter paths and images need no display, so no GUI application.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovalin-lesson"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes read-along lessons: a verse (and a voice) becomes a SWF movie whose lines light up as they "
        "are read.\n\n"
        "  movie OUT.swf    one lesson, from --text or --title/--line\n"
        "  package OUT.dll SOURCE.txt\n"
        "                   a category's package: lesson list, opening movie \"Flash0\", one movie per\n"
        "                   lesson and the explanation page \"yw\"\n\n"
        "Without --recording the voice is espeak-ng's, or a melody when espeak-ng is not installed."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("movie or package"));
    const QCommandLineOption text(
        QStringLiteral("text"),
        QStringLiteral("Verse file (UTF-8 or GBK): the first line is the title, each further line a line."),
        QStringLiteral("file"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Title of the lesson."),
                                   QStringLiteral("text"));
    // The option may be given several times; values() further down returns all of them in order,
    // where value() would give only the last.
    const QCommandLineOption line(QStringLiteral("line"), QStringLiteral("A line of the verse (repeat)."),
                                  QStringLiteral("text"));
    const QCommandLineOption voice(QStringLiteral("voice"),
                                   QStringLiteral("espeak-ng voice: cmn (Mandarin, the default) or en."),
                                   QStringLiteral("voice"), QStringLiteral("cmn"));
    const QCommandLineOption recording(
        QStringLiteral("recording"), QStringLiteral("A WAVE recording to use as the voice (needs --times)."),
        QStringLiteral("wav"));
    const QCommandLineOption times(
        QStringLiteral("times"),
        QStringLiteral("Start of each line in the recording, seconds, comma-separated."),
        QStringLiteral("list"));
    const QCommandLineOption melodyOnly(QStringLiteral("melody"),
                                        QStringLiteral("A melody instead of speech."));
    const QCommandLineOption fontOption(
        QStringLiteral("font"), QStringLiteral("Font file for the letters (default: an installed CJK font)."),
        QStringLiteral("file"));
    // Defaults are given as text, so an omitted option runs through the same conversion and checks
    // as a typed one.
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Frame rate (default 12)."),
                                 QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption rate(QStringLiteral("sound-rate"),
                                  QStringLiteral("Sound rate: 5512, 11025 (default), 22050 or 44100."),
                                  QStringLiteral("hz"), QStringLiteral("11025"));
    const QCommandLineOption plain(QStringLiteral("uncompressed"),
                                   QStringLiteral("Write FWS instead of zlib-packed CWS."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print nothing on success."));
    parser.addOptions(
        {text, title, line, voice, recording, times, melodyOnly, fontOption, fps, rate, plain, quiet});
    // process() prints the help or reports an unknown option and ends the program itself, so the
    // code below sees only options that were declared.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // showHelp() doesn't return, so args[0] exists from here on.
    if (args.isEmpty()) parser.showHelp(2);

    QString error;
    // The system is searched for a font only when --font is not given. Font, frame rate and sound
    // rate are checked before the command is looked at, so a bad one is reported before any speech
    // is made.
    const QString fontPath =
        parser.isSet(fontOption) ? parser.value(fontOption) : swfwrite::GlyphFont::findDefaultFont();
    if (fontPath.isEmpty())
        return failWith(QStringLiteral("no CJK font found; install fonts-wqy-zenhei or give --font"));
    const auto font = swfwrite::GlyphFont::open(fontPath, &error);
    if (!font) return failWith(error);

    lesson::MovieOptions options;
    // Text such as "abc" converts to 0 here and in the sound rate, and the checks below reject 0,
    // so the conversions need no check of their own.
    options.frameRate = parser.value(fps).toDouble();
    options.soundRate = parser.value(rate).toInt();
    options.compress = !parser.isSet(plain);
    if (options.frameRate < 1 || options.frameRate > 60)
        return failWith(QStringLiteral("--fps must be between 1 and 60"));
    if (!QList<int>{5512, 11025, 22050, 44100}.contains(options.soundRate))
        return failWith(QStringLiteral("--sound-rate must be 5512, 11025, 22050 or 44100"));
    // Progress goes to standard output and is silenced by --quiet; errors go through failWith()
    // and are printed regardless. The package builder gets this function too.
    auto say = [&](const QString& s) {
        if (!parser.isSet(quiet)) std::printf("%s\n", qPrintable(s));
    };

    if (args[0] == QLatin1String("movie")) {
        // The command itself counts as an argument, so 2 means the command and one output file.
        if (args.size() != 2) return failWith(QStringLiteral("movie needs one output file"));
        lesson::Verse verse;
        if (parser.isSet(text)) {
            QFile f(parser.value(text));
            if (!f.open(QIODevice::ReadOnly))
                return failWith(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
            // Splitting at line feeds leaves a carriage return at the end of each line of a
            // Windows file; the trimming below removes it.
            QStringList lines = lesson::decodeText(f.readAll()).split(QLatin1Char('\n'));
            for (QString& l : lines)
                l = l.trimmed();
            // Blank lines are removed after trimming, so lines of spaces go as well. "Title", a
            // blank line, "a" and "b" give the title and two lines. The check that follows keeps
            // takeFirst() from running on an empty list.
            lines.removeAll(QString());
            if (lines.isEmpty()) return failWith(QStringLiteral("%1: no text").arg(f.fileName()));
            verse.title = lines.takeFirst();
            verse.lines = lines;
        }
        // Options override the file: --title replaces only the title, while --line replaces all
        // the lines. A file with nothing but a title is therefore fine when --line is given, and
        // is turned down below when it isn't.
        if (parser.isSet(title)) verse.title = parser.value(title);
        if (parser.isSet(line)) verse.lines = parser.values(line);
        if (verse.lines.isEmpty()) return failWith(QStringLiteral("no lines: give --text or --line"));

        lesson::Narration narration;
        // A recording wins over --melody when both are given, and speech is the choice when
        // neither is.
        if (parser.isSet(recording)) {
            QFile f(parser.value(recording));
            if (!f.open(QIODevice::ReadOnly))
                return failWith(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
            auto audio = swfwrite::readWave(f.readAll(), &error);
            if (!audio) return failWith(QStringLiteral("%1: %2").arg(f.fileName(), error));
            std::vector<double> starts;
            // Empty entries are skipped, so "0.5,,3" gives two times. Without --times the list
            // stays empty, and fromRecording() turns that down because the verse has at least one
            // line by now.
            for (const QString& s : parser.value(times).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                starts.push_back(s.trimmed().toDouble(&ok));
                if (!ok) return failWith(QStringLiteral("--times: \"%1\" is not a number of seconds").arg(s));
            }
            // The sound is moved, not copied, so audio must not be used after this call. The
            // number of times is checked there against the number of lines.
            auto n = lesson::fromRecording(std::move(*audio), starts, int(verse.lines.size()), &error);
            if (!n) return failWith(error);
            narration = std::move(*n);
        } else if (parser.isSet(melodyOnly)) {
            narration = lesson::melody(verse);
        } else {
            // There is no error to check because narrate() falls back to the melody on its own;
            // the voice named in the summary below tells which one was used.
            narration = lesson::narrate(verse, parser.value(voice));
        }
        const lesson::LessonMovie movie = lesson::buildLessonMovie(verse, narration, *font, options);
        // The summary is printed only after the file is in place, so seeing it means the movie was
        // written.
        if (!writeFile(args[1], movie.swf, &error)) return failWith(error);
        say(QStringLiteral("%1: %2 frames at %3 fps, %4 s, %5 bytes, voice: %6")
                .arg(args[1])
                .arg(movie.frames)
                .arg(options.frameRate)
                .arg(movie.seconds, 0, 'f', 2)
                .arg(movie.swf.size())
                .arg(narration.source));
        return 0;
    }
    if (args[0] == QLatin1String("package")) {
        // The count again includes the command: output first, then source.
        if (args.size() != 3) return failWith(QStringLiteral("package needs OUT.dll and SOURCE.txt"));
        QFile f(args[2]);
        if (!f.open(QIODevice::ReadOnly))
            return failWith(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        auto source = lesson::parsePackageSource(lesson::decodeText(f.readAll()), &error);
        if (!source) return failWith(QStringLiteral("%1: %2").arg(f.fileName(), error));
        // The folder passed is the one SOURCE.txt lies in, made absolute, and not the current one.
        // The flag is true when speech is wanted, so --melody is negated. The options for text,
        // title, lines, voice, recording and times are read only by the movie command.
        auto build = lesson::buildPackage(*source, QFileInfo(args[2]).absolutePath(), *font,
                                          !parser.isSet(melodyOnly), options, &error, say);
        if (!build) return failWith(error);
        if (!writeFile(args[1], build->module, &error)) return failWith(error);
        say(QStringLiteral("%1: %2 lessons, %3 bytes")
                .arg(args[1])
                .arg(source->lessons.size())
                .arg(build->module.size()));
        return 0;
    }
    // Both commands return from their own branches, so only an unknown one gets here.
    return failWith(QStringLiteral("unknown command \"%1\" (movie or package)").arg(args[0]));
}
