// The demo content the build writes beside the executable: the ten category
// packages and "Main.dll". Each package loads, its list decodes, every movie
// is a well-formed lesson whose sound lasts as long as its frames, frames
// render with the read-along highlight, and "Main.dll" holds the eleven cues
// and the dragon pointer.
#include "SwfTags.h"

#include "AnsiCodePage.h"
#include "LessonList.h"
#include "ResourceModule.h"
#include "Wave.h"

#ifdef HAVE_CURSOR_READER
#include "CursorFile.h"
#endif

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using content::ResourceId;
using content::ResourceModule;

namespace {

// initTestCase skips the whole run when the variable is unset, so the tests can build paths from
// it without checking again.
QString binDir() {
    return QDir(qEnvironmentVariable("TOVALIN_BINARY_DIR")).filePath(QStringLiteral("bin"));
}

struct Package {
    const char* file;
    // Whether the package must hold a "yw" page. The packages test compares both ways, so a page
    // that turns up where this is false fails as well.
    bool hasPage;
};

// The one table behind the three data-driven tests. The file name also serves as the row name, so
// a failure report names the package.
const Package kPackages[] = {
    {"bjx.dll", false},  {"ChSong.dll", false}, {"dx.dll", true},   {"dzg.dll", true}, {"EnSong.dll", false},
    {"poem.dll", false}, {"qzw.dll", true},     {"szj.dll", false}, {"xj.dll", true},  {"Zy.dll", true},
};

const ResourceId kRaw = ResourceId::number(content::RT_RCDATA);

// Every movie of a package: the opening movie, then the lessons in list order.
std::vector<std::pair<QString, QByteArray>> moviesOf(const ResourceModule& module) {
    std::vector<std::pair<QString, QByteArray>> out;
    // A missing opening movie is left out rather than added empty. The packages test notices it
    // because the count is then no longer the number of list lines plus one.
    if (const auto flash0 = module.lookup(kRaw, ResourceId::name(QStringLiteral("Flash0"))))
        out.emplace_back(QStringLiteral("Flash0"), flash0->toByteArray());
    const auto list = module.lookup(kRaw, ResourceId::name(QStringLiteral("list")));
    if (!list) return out;
    for (const content::LessonLine& line : content::parseLessonList(*list)) {
        const auto name = ResourceId::fromAnsi(line.resourceName());
        // A name that cannot be converted, or that no resource carries, still gets an entry, with
        // empty bytes. The packages test can then say which lesson lacks its movie, where a
        // dropped entry would only show as a wrong count.
        const auto movie = name ? module.lookup(kRaw, *name) : std::nullopt;
        out.emplace_back(content::AnsiCodePage::toUnicode(line.resourceName()),
                         movie ? movie->toByteArray() : QByteArray());
    }
    return out;
}

// The frame in which the first line lights up (a colour-transform move on a
// line's depth), or -1.
int firstHighlightFrame(const swftest::Movie& movie) {
    for (const swftest::Tag* t : movie.byCode(26)) {
        // Tag 26 is PlaceObject2 and its first byte holds flags: 0x01 changes an object that is
        // already placed, 0x08 says a colour transform is present. Placing a line for the first
        // time lacks the first bit and so does not count. Since byCode keeps file order, the first
        // match is the earliest highlight.
        const uint8_t flags = uint8_t(t->body[0]);
        if ((flags & 0x01) && (flags & 0x08)) return t->frame;
    }
    return -1;
}

} // namespace

// Qt Test runs initTestCase first and then the other slots. A slot with a partner ending in _data
// runs once for each row the partner adds, so one broken package fails under its own name and the
// remaining packages are still tested.
class TestDemoContent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("TOVALIN_BINARY_DIR"))
            QSKIP("TOVALIN_BINARY_DIR is not set: run through CTest");
        // A failure in initTestCase stops the remaining tests, so demo content that was not built
        // gives this one message instead of a failure for each package.
        QVERIFY2(QFile::exists(QDir(binDir()).filePath(QStringLiteral("Main.dll"))),
                 "the build writes the demo content beside the executable (target tovalin_demo_content)");
    }

    void packages_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hasPage");
        for (const Package& p : kPackages)
            QTest::newRow(p.file) << QString::fromLatin1(p.file) << p.hasPage;
    }
    void packages() {
        QFETCH(QString, file);
        QFETCH(bool, hasPage);
        QString error;
        const auto module = ResourceModule::open(QDir(binDir()).filePath(file), &error);
        QVERIFY2(module, qPrintable(error));

        const auto list = module->lookup(kRaw, ResourceId::name(QStringLiteral("list")));
        QVERIFY(list);
        QVERIFY2(list->endsWith("\r\n"), "list lines end with CR LF");
        const auto lines = content::parseLessonList(*list);
        // The movies loop below relies on this list: moviesOf reads the same resource again and
        // adds one movie for each line.
        QVERIFY2(lines.size() >= 3 && lines.size() <= 6, qPrintable(QString::number(lines.size())));
        for (const content::LessonLine& line : lines) {
            QVERIFY2(!line.resourceName().isEmpty() && !line.caption().isEmpty(), qPrintable(line.text));
            // The replacement character marks bytes that could not be decoded, so this catches a
            // list written in another encoding.
            QVERIFY(!line.text.contains(QChar::ReplacementCharacter));
        }

        const auto movies = moviesOf(*module);
        QCOMPARE(movies.size(), lines.size() + 1);
        for (const auto& [name, bytes] : movies) {
            QVERIFY2(!bytes.isEmpty(), qPrintable(name + QStringLiteral(": no such resource")));
            const auto movie = swftest::readMovie(bytes);
            QVERIFY2(movie, qPrintable(name + QStringLiteral(": not a readable SWF")));
            QVERIFY(movie->version >= 6);
            QCOMPARE(movie->frameRate, 12.0);
            // The header's count and the ShowFrame tags are written separately in the file, so
            // they can disagree. The checks on the last frame below use the header's count and
            // depend on this.
            QCOMPARE(movie->showFrames, movie->frameCount);
            QVERIFY(movie->ended);
            // A few seconds to about half a minute.
            QVERIFY2(movie->frameCount >= 2 * 12 && movie->frameCount <= 40 * 12, qPrintable(name));
            // Tag 18 is the head of the sound stream. The upper four bits of its second byte name
            // the sound coding.
            const auto heads = movie->byCode(18);
            QCOMPARE(heads.size(), size_t(1));
            QCOMPARE(uint8_t(heads[0]->body[1]) >> 4, 1); // ADPCM
            // Tag 19 is a block of streamed sound. With one in each frame the stream covers the
            // movie from the first frame to the last, without a gap.
            QCOMPARE(int(movie->byCode(19).size()), movie->frameCount);
            const auto stop = movie->byCode(12);
            QCOMPARE(stop.size(), size_t(1));
            // Tag frames count from 0, so the last of 58 frames is 57. The action 0x07 is Stop; in
            // an earlier frame it would halt the lesson before its end.
            QCOMPARE(stop[0]->frame, movie->frameCount - 1);
            QVERIFY(stop[0]->body.startsWith('\x07'));
            // This refuses -1, when nothing lights up, and also 0, when a line would be lit from
            // the very first frame.
            QVERIFY2(firstHighlightFrame(*movie) > 0,
                     qPrintable(name + QStringLiteral(": no line lights up")));
        }

        const auto page = module->lookup(kRaw, ResourceId::name(QStringLiteral("yw")));
        QCOMPARE(bool(page), hasPage);
        if (page) {
            const QString html = content::AnsiCodePage::toUnicode(*page);
            // The page has to name the encoding it is stored in, or a browser could show the same
            // bytes as garbage even though they decode well here.
            QVERIFY(html.contains(QStringLiteral("charset=gbk")));
            QVERIFY(html.contains(QStringLiteral("译文")));
            QVERIFY(!html.contains(QChar::ReplacementCharacter));
        }
    }

    void soundLastsAsLongAsTheFrames_data() {
        QTest::addColumn<QString>("file");
        for (const Package& p : kPackages)
            QTest::newRow(p.file) << QString::fromLatin1(p.file);
    }
    void soundLastsAsLongAsTheFrames() {
        QFETCH(QString, file);
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty()) QSKIP("ffmpeg is not installed: no independent decoder for the sound");
        const auto module = ResourceModule::open(QDir(binDir()).filePath(file));
        QVERIFY(module);
        QTemporaryDir dir;
        for (const auto& [name, bytes] : moviesOf(*module)) {
            const auto movie = swftest::readMovie(bytes);
            QVERIFY(movie);
            // ffmpeg 5.1 drops packets of zlib-packed movies, so it is given
            // the same movie unpacked.
            QByteArray plain("FWS");
            // The version byte and the four length bytes are copied as they are. The length
            // already counts the unpacked file, so it stays right once the signature says FWS.
            plain += bytes.mid(3, 5);
            QByteArray body;
            body.resize(qsizetype(movie->declaredLength) - 8);
            uLongf size = uLongf(body.size());
            // Only a zlib-packed movie gets past this point; the body of one stored plain would
            // not unpack and the test would fail.
            QCOMPARE(uncompress(reinterpret_cast<Bytef*>(body.data()), &size,
                                reinterpret_cast<const Bytef*>(bytes.constData() + 8),
                                uLong(bytes.size() - 8)),
                     Z_OK);
            // Each movie reuses the same file name, so Truncate is needed to drop the tail of a
            // longer movie written before it.
            QFile f(dir.filePath(QStringLiteral("movie.swf")));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(plain + body);
            f.close();
            QProcess p;
            // With "-v error" ffmpeg prints nothing but errors, which lets the empty error output
            // below serve as a check. The final "-" sends raw 16-bit mono samples to standard
            // output, without any header to skip.
            p.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                             f.fileName(), QStringLiteral("-f"), QStringLiteral("s16le"),
                             QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-")});
            QVERIFY(p.waitForFinished(60000));
            const QByteArray err = p.readAllStandardError();
            QVERIFY2(err.isEmpty(), qPrintable(name + QStringLiteral(": ") + QString::fromLocal8Bit(err)));
            const QByteArray pcm = p.readAllStandardOutput();
            // Two bytes a sample at 11025 samples a second, so 22050 bytes are one second. ffmpeg
            // is not told to resample, so the sum holds only for movies whose sound is stored at
            // 11025 Hz.
            const double seconds = pcm.size() / 2 / 11025.0;
            const double frames = movie->frameCount / movie->frameRate;
            // The last frame holds the end of the sound; padding bits add a
            // few samples.
            QVERIFY2(
                seconds > frames - 1.0 / 12 && seconds < frames + 0.02,
                qPrintable(QStringLiteral("%1: sound %2 s, frames %3 s").arg(name).arg(seconds).arg(frames)));
            // Not silent.
            int16_t peak = 0;
            // Stopping at i + 1 keeps the two-byte read inside the buffer if the output has an odd
            // length.
            for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
                peak = std::max<int16_t>(
                    peak, int16_t(std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i)))));
            QVERIFY2(peak > 3000, qPrintable(name));
        }
    }

    void framesRenderInOurEngine_data() {
        QTest::addColumn<QString>("file");
        for (const Package& p : kPackages)
            QTest::newRow(p.file) << QString::fromLatin1(p.file);
    }
    void framesRenderInOurEngine() {
        QFETCH(QString, file);
        const QString swfrender = qEnvironmentVariable("TOVALIN_SWFRENDER");
        // The renderer is an optional part of the build, so its absence skips the test rather than
        // failing it.
        if (swfrender.isEmpty()) QSKIP("swfrender is not part of this build");
        const auto module = ResourceModule::open(QDir(binDir()).filePath(file));
        QVERIFY(module);
        QTemporaryDir dir;
        // Every movie, on the frame where its first line lights up.
        for (const auto& [name, bytes] : moviesOf(*module)) {
            const auto movie = swftest::readMovie(bytes);
            QVERIFY(movie);
            const int frame = firstHighlightFrame(*movie);
            QVERIFY(frame > 0);
            QFile f(dir.filePath(QStringLiteral("lesson.swf")));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            const QString png = dir.filePath(QStringLiteral("frame.png"));
            // Without this, a renderer that ended with code 0 but wrote nothing would leave the
            // previous movie's picture to be judged again.
            QFile::remove(png);
            QProcess p;
            // The tag's frame counts from 0 and the option takes a number of frames, so a
            // highlight in frame 6 asks for 7.
            p.start(swfrender, {f.fileName(), QStringLiteral("--frames"), QString::number(frame + 1),
                                QStringLiteral("--png"), png});
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            const QImage image(png);
            // An image that failed to load has size 0 by 0, so this covers a missing or broken PNG
            // too.
            QCOMPARE(image.size(), QSize(640, 480));
            // Background, panel, dark text and the orange highlight all show.
            int background = 0, panel = 0, text = 0, highlight = 0;
            // Every second pixel both ways gives 320 * 240 = 76800 samples. The limits below count
            // samples, so 5000 stands for about 20000 pixels of the picture.
            for (int y = 0; y < image.height(); y += 2) {
                for (int x = 0; x < image.width(); x += 2) {
                    // Background and panel must match exactly, while text and highlight are
                    // matched by range, so that nearby shades count too. The branches exclude each
                    // other and a pixel is counted at most once.
                    const QColor c = image.pixelColor(x, y);
                    if (c == QColor(0xFF, 0xF3, 0xD6))
                        ++background;
                    else if (c == Qt::white)
                        ++panel;
                    else if (c.red() < 80 && c.blue() > 80)
                        ++text;
                    else if (c.red() > 200 && c.green() > 60 && c.green() < 110 && c.blue() < 60)
                        ++highlight;
                }
            }
            QVERIFY2(background > 5000 && panel > 5000, qPrintable(name));
            QVERIFY2(text > 60, qPrintable(QStringLiteral("%1: %2 text pixels").arg(name).arg(text)));
            QVERIFY2(highlight > 50,
                     qPrintable(QStringLiteral("%1: %2 highlight pixels").arg(name).arg(highlight)));
        }
    }

    void mainModuleHoldsCuesAndPointer() {
        const auto module = ResourceModule::open(QDir(binDir()).filePath(QStringLiteral("Main.dll")));
        QVERIFY(module);
        // Type and name together make the lookup key, and here the type is a name of its own
        // instead of the numbered raw data type used for the packages.
        const ResourceId wav = ResourceId::name(QStringLiteral("wav"));
        for (const char* cue : {"Main4_1", "Main4_3", "Main6_1", "Main6_2", "Main6_3", "Main6_4", "Main6_5",
                                "Main6_6", "Main6_7", "Main6_8", "quit"}) {
            const auto bytes = module->lookup(wav, ResourceId::name(QString::fromLatin1(cue)));
            QVERIFY2(bytes, cue);
            // A RIFF file starts with its mark and a 32-bit size, so the four bytes from offset 8
            // say what kind of file it is.
            QVERIFY2(bytes->startsWith("RIFF") && bytes->sliced(8, 4) == "WAVE", cue);
            QString error;
            const auto audio = swfwrite::readWave(bytes->toByteArray(), &error);
            QVERIFY2(audio, qPrintable(error));
            QVERIFY2(audio->seconds() > 0.2 && audio->seconds() < 3.0, cue);
            // Samples run from -1 to 1, so a cue that is silent or nearly so fails here even when
            // its length is right.
            QVERIFY2(audio->peak() > 0.3f, cue);
        }
        // The cues are of the named type "wav", not raw data.
        QVERIFY(!module->lookup(kRaw, ResourceId::name(QStringLiteral("quit"))));

        const auto dragon = module->lookup(kRaw, ResourceId::name(QStringLiteral("dragon")));
        QVERIFY(dragon);
        QVERIFY(dragon->startsWith("RIFF") && dragon->sliced(8, 4) == "ACON");
#ifdef HAVE_CURSOR_READER
        // This part is built only when the cursor reader is available. Otherwise the dragon is
        // checked by its RIFF and ACON marks alone.
        QString error;
        const auto ani = cursorfile::readAnimatedCursor(*dragon, &error);
        QVERIFY2(ani, qPrintable(error));
        QVERIFY(ani->isAnimated());
        QCOMPARE(ani->frames.size(), size_t(4));
        // Six steps over four frames mean that the cycle shows some frames more than once, so
        // frames and steps are counted apart.
        QCOMPARE(ani->steps.size(), size_t(6));
        for (const auto& step : ani->steps)
            QVERIFY(step.durationMs > 50 && step.durationMs < 500);
        for (const auto& frame : ani->frames) {
            QCOMPARE(frame.image.size(), QSize(32, 32));
            QCOMPARE(frame.hotSpot, QPoint(1, 1));
            // The snout is at the hot spot, so the pointer points with it.
            bool inkNearHotSpot = false;
            // The 4 by 4 corner surrounds the hot spot at (1, 1). One pixel with alpha above 128,
            // so more than half opaque, is enough.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    inkNearHotSpot |= qAlpha(frame.image.pixel(x, y)) > 128;
            QVERIFY(inkNearHotSpot);
        }
        QVERIFY(ani->frames[0].image != ani->frames[2].image); // the wings move
#endif
    }
};

// The guiless main creates only a QCoreApplication, so the tests run without a display; QImage
// does not need one. The moc file is included because the Q_OBJECT class is defined in this source
// file instead of a header.
QTEST_GUILESS_MAIN(TestDemoContent)
#include "test_demo_content.moc"
