// tovalin-lesson as parents use it: a verse file or lines on the command line,
// a recording with line times, the melody when no synthesiser is there, whole
// packages from one text, and the mistakes it must refuse with a reason.
#include "SwfTags.h"

#include "AnsiCodePage.h"
#include "LessonList.h"
#include "ResourceModule.h"
#include "Wave.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one run of the tool left behind. exitCode stays -1 when the tool did not start, did not
// finish in time or crashed, so it can match neither the 0 nor the 1 the tests expect.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs the tool named by TOVALIN_LESSON to its end and collects both streams as UTF-8. The child
// inherits the test's environment, plus TOVALIN_NO_SPEECH=1 while noSpeech is on, so that a
// synthesiser installed on the machine cannot change the voice or the length the tests expect.
Run runTool(const QStringList& args, bool noSpeech = true) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (noSpeech) env.insert(QStringLiteral("TOVALIN_NO_SPEECH"), QStringLiteral("1"));
    // Must come before start(), since the child gets its environment when it is started.
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("TOVALIN_LESSON"), args);
    // False on a failed start as well as after 60 seconds. The empty Run then carries exit code -1
    // and no text.
    if (!p.waitForFinished(60000)) return {};
    // After a crash exitCode() means nothing, so -1 replaces it; the output is kept to explain the
    // failure.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Replaces what the file held. The QFile closes on return, so the bytes are on disk before the
// tool is started.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The tests share one temporary folder. initTestCase puts the two input files there, the data rows
// name them by path, and the tool writes its results beside them. Names are therefore shared too:
// x.swf and x.dll belong to the refusals and must not be created by another test.
class TestLessonTool : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Only joins the name to the folder and creates nothing, so it also serves for files that must
    // not exist, such as none.txt.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Runs before the data functions and the tests. A skip or a failure here keeps the rest from
    // running, so they can rely on the folder, the inputs and the tool's path.
    void initTestCase() {
        if (qEnvironmentVariable("TOVALIN_LESSON").isEmpty())
            QSKIP("TOVALIN_LESSON is not set: run through CTest");
        QVERIFY(m_dir.isValid());
        // A verse in GBK, as parents' files from old Windows often are.
        writeFile(path(QStringLiteral("verse-gbk.txt")),
                  content::AnsiCodePage::fromUnicode(
                      QStringLiteral("春晓\r\n春眠不觉晓，\r\n处处闻啼鸟。\r\n\r\n")));
        // Three seconds of mono sound, 48000 samples at 16000 Hz. makesMovies counts on this
        // length for its recording row.
        swfwrite::Audio voice;
        voice.rate = 16000;
        voice.samples.assign(16000 * 3, 0.0f);
        // A square wave that changes sign after 40 samples: samples 0 to 39 are -0.3 and 40 to 79
        // are 0.3, so a period is 80 samples, or 200 Hz.
        for (size_t i = 0; i < voice.samples.size(); ++i)
            voice.samples[i] = (i / 40) % 2 ? 0.3f : -0.3f;
        writeFile(path(QStringLiteral("voice.wav")), swfwrite::writeWave(voice));
    }

    // The expected frames are the length in seconds times the frame rate, rounded up. The melody
    // lasts 6.51 s, and at 12 frames a second 78.12 becomes 79. The recording gives 3.8 * 24 =
    // 91.2, so 92. Taking off 1e-6 keeps a rounding error in the sum from adding a frame to a
    // whole number. The comma or full stop of a verse line counts as a character, which makes 6
    // notes out of 5 words.
    void makesMovies_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("frames");
        // The melody: 0.4 lead-in, three notes of 0.3 s, 0.7 pause, two
        // phrases of 6 notes (one a character) of 0.28 s with 0.35 between,
        // 0.8 tail.
        QTest::newRow("GBK verse file, no synthesiser")
            << QStringList{QStringLiteral("--text"), path(QStringLiteral("verse-gbk.txt"))} << "melody"
            << int(std::ceil((0.4 + 0.9 + 0.7 + 2 * 6 * 0.28 + 0.35 + 0.8) * 12 - 1e-6));
        // 3 s recording and the 0.8 s tail at 24 fps.
        QTest::newRow("recording with line times")
            << QStringList{QStringLiteral("--title"),     QStringLiteral("Two lines"),
                           QStringLiteral("--line"),      QStringLiteral("one"),
                           QStringLiteral("--line"),      QStringLiteral("two"),
                           QStringLiteral("--recording"), path(QStringLiteral("voice.wav")),
                           QStringLiteral("--times"),     QStringLiteral("0.2, 1.5"),
                           QStringLiteral("--fps"),       QStringLiteral("24")}
            << "recording" << int(std::ceil(3.8 * 24 - 1e-6));
    }
    // Makes one movie from the row's arguments and reads it back, checking the voice the tool says
    // it used and the number of frames.
    void makesMovies() {
        QFETCH(QStringList, args);
        QFETCH(QString, voice);
        QFETCH(int, frames);
        const QString out = path(QStringLiteral("out.swf"));
        // The rows write to the same file, so a movie left by the row before must not pass for
        // this one's.
        QFile::remove(out);
        const Run run = runTool(QStringList{QStringLiteral("movie"), out} + args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The tool reports which voice it took. This tells a melody from a recording even if their
        // lengths were alike.
        QVERIFY2(run.out.contains(QStringLiteral("voice: ") + voice), qPrintable(run.out));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto movie = swftest::readMovie(f.readAll());
        QVERIFY(movie);
        // One frame either way is accepted, for example 78 to 80 for the melody. Leaving out the
        // notes for the punctuation would give 72 and still fail.
        QVERIFY2(std::abs(movie->frameCount - frames) <= 1, qPrintable(QString::number(movie->frameCount)));
        QCOMPARE(movie->byCode(12).size(), size_t(1));
    }

    // Each row pairs a command line with a piece of the reason expected on standard error. The
    // rest of the line is kept valid, so that the tool cannot refuse it for another reason.
    void refusesMistakes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("why");
        QTest::newRow("no lines") << QStringList{QStringLiteral("movie"), path(QStringLiteral("x.swf")),
                                                 QStringLiteral("--title"), QStringLiteral("t")}
                                  << "no lines";
        // One line but two times, 0.5 and 1. Both counts must appear in the message.
        QTest::newRow("times do not match the lines")
            << QStringList{QStringLiteral("movie"),       path(QStringLiteral("x.swf")),
                           QStringLiteral("--line"),      QStringLiteral("a"),
                           QStringLiteral("--recording"), path(QStringLiteral("voice.wav")),
                           QStringLiteral("--times"),     QStringLiteral("0.5,1")}
            << "2 start times for 1 lines";
        QTest::newRow("a time that is no number")
            << QStringList{QStringLiteral("movie"),       path(QStringLiteral("x.swf")),
                           QStringLiteral("--line"),      QStringLiteral("a"),
                           QStringLiteral("--recording"), path(QStringLiteral("voice.wav")),
                           QStringLiteral("--times"),     QStringLiteral("soon")}
            << "not a number";
        // The verse file exists and can be read, so the refusal has to come from its contents and
        // not from a missing file.
        QTest::newRow("recording that is no WAVE")
            << QStringList{QStringLiteral("movie"),       path(QStringLiteral("x.swf")),
                           QStringLiteral("--line"),      QStringLiteral("a"),
                           QStringLiteral("--recording"), path(QStringLiteral("verse-gbk.txt")),
                           QStringLiteral("--times"),     QStringLiteral("0")}
            << "not a WAVE file";
        // This is the rate of the sound in the movie, not of a recording: makesMovies passes a
        // 16000 Hz recording and succeeds.
        QTest::newRow("sound rate Flash lacks")
            << QStringList{QStringLiteral("movie"), path(QStringLiteral("x.swf")),  QStringLiteral("--line"),
                           QStringLiteral("a"),     QStringLiteral("--sound-rate"), QStringLiteral("16000")}
            << "--sound-rate";
        QTest::newRow("unknown command") << QStringList{QStringLiteral("paint")} << "unknown command";
        // The message must name the file that was not found, so that a parent can tell which path
        // is wrong.
        QTest::newRow("package source missing")
            << QStringList{QStringLiteral("package"), path(QStringLiteral("x.dll")),
                           path(QStringLiteral("none.txt"))}
            << "none.txt";
        QTest::newRow("font that is not there")
            << QStringList{QStringLiteral("movie"),  path(QStringLiteral("x.swf")),
                           QStringLiteral("--line"), QStringLiteral("a"),
                           QStringLiteral("--font"), path(QStringLiteral("none.ttf"))}
            << "none.ttf";
    }
    // A refusal is exit code 1, a reason on standard error and no output file.
    void refusesMistakes() {
        QFETCH(QStringList, args);
        QFETCH(QString, why);
        const Run run = runTool(args);
        // Exactly 1, not just unequal to 0: a crash or a timeout gives -1 and must not count as a
        // refusal.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(why), qPrintable(run.err));
        // No half-made output may stay behind. Nothing removes these files between rows, so one
        // left by an earlier row fails the later ones too.
        QVERIFY(!QFile::exists(path(QStringLiteral("x.swf"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("x.dll"))));
    }

    // Builds a package from one text with settings, two lessons and a page, then opens it with the
    // program's own reader and follows the list to the movies.
    void makesAPackage() {
        writeFile(path(QStringLiteral("page.html")),
                  QStringLiteral("<meta charset=gbk><p>译文</p>").toUtf8());
        // The settings come first; after them a line with a name in brackets begins a lesson, and
        // the lines below it are its verse. page.html is given without a folder and lies beside
        // songs.txt.
        writeFile(path(QStringLiteral("songs.txt")),
                  QStringLiteral("voice: en\nopening: Songs | Sing along!\nyw: page.html\n[s1] One, "
                                 "two\nOne, two,\nbuckle my shoe.\n"
                                 "[小星星] Twinkle\nTwinkle, twinkle,\n")
                      .toUtf8());
        const QString out = path(QStringLiteral("songs.dll"));
        const Run run = runTool({QStringLiteral("package"), out, path(QStringLiteral("songs.txt"))});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QString error;
        const auto module = content::ResourceModule::open(out, &error);
        QVERIFY2(module, qPrintable(error));
        const auto raw = content::ResourceId::number(content::RT_RCDATA);
        const auto list = module->lookup(raw, content::ResourceId::name(QStringLiteral("list")));
        QVERIFY(list);
        const auto lines = content::parseLessonList(*list);
        // Two entries for the two bracketed lessons; the opening is not listed.
        QCOMPARE(lines.size(), size_t(2));
        // An entry is the name, a comma and the title. This title has a comma of its own, so the
        // name has to end at the first one: "s1", not "s1,One".
        QCOMPARE(lines[0].text, QStringLiteral("s1,One, two"));
        QCOMPARE(lines[1].text, QStringLiteral("小星星,Twinkle"));
        // Each line's name finds its movie, the way the lesson window looks
        // it up; "Flash0" and the page are there too.
        for (const auto& line : lines) {
            // The entry gives its name as ANSI bytes, which must turn back into the name the movie
            // was stored under. The Chinese name of the second lesson would fail here if the two
            // code pages differed.
            const auto name = content::ResourceId::fromAnsi(line.resourceName());
            QVERIFY(name);
            const auto movie = module->lookup(raw, *name);
            QVERIFY2(movie && swftest::readMovie(movie->toByteArray()), qPrintable(line.text));
        }
        QVERIFY(module->lookup(raw, content::ResourceId::name(QStringLiteral("flash0"))));
        // The page was written to disk as UTF-8 but is read here in the ANSI code page, so it
        // matches only if the tool converted the text on its way into the package.
        const auto page = module->lookup(raw, content::ResourceId::name(QStringLiteral("yw")));
        QVERIFY(page);
        QCOMPARE(content::AnsiCodePage::toUnicode(*page), QStringLiteral("<meta charset=gbk><p>译文</p>"));
    }
};

// Needs no display: the tests only start a process and read files.
QTEST_GUILESS_MAIN(TestLessonTool)
#include "test_lesson_tool.moc"
