// The SWF writer and the lesson maker: bit fields, shapes, ADPCM against an
// independent decoder, WAVE reading, package sources, and the timing of the
// read-along highlight in a finished movie.
#include "SwfTags.h"

#include "Adpcm.h"
#include "GlyphFont.h"
#include "LessonMovie.h"
#include "LessonPackage.h"
#include "MovieWriter.h"
#include "SwfBits.h"
#include "Wave.h"

#include "AnsiCodePage.h"
#include "LessonList.h"
#include "ResourceModule.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace swfwrite;

namespace {

// The parameter is a plain function pointer, so only lambdas without captures can be passed. An
// unfinished last byte comes back filled with zero bits, which the expected values below count on.
QByteArray bits(void (*fill)(BitWriter&)) {
    BitWriter w;
    fill(w);
    return w.bytes();
}

// The default peak of 12000 stays well inside the 16-bit range of 32767, so rounding cannot
// overflow. The wave starts at phase 0, so the first sample is 0.
std::vector<int16_t> sine(double hz, int rate, size_t n, double amplitude = 12000) {
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return out;
}

// Signal-to-noise ratio in dB of `got` against `want` over their common length.
double snr(const std::vector<int16_t>& want, const std::vector<int16_t>& got, size_t skip = 0) {
    // Samples are compared index by index, so a shift of a single sample already counts as noise.
    // Callers must check the lengths themselves: with no common samples the noise is 0 and the
    // result is the top value.
    double signal = 0, noise = 0;
    for (size_t i = skip; i < std::min(want.size(), got.size()); ++i) {
        signal += double(want[i]) * want[i];
        noise += double(want[i] - got[i]) * (want[i] - got[i]);
    }
    // Equal signals would divide by zero, so they get 200 dB, above any limit used here. A signal
    // with 100 times the energy of the noise gives 10 * log10(100) = 20 dB.
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// The data size written in the header is a parameter of its own, so a test can state one that
// differs from the bytes that follow, such as 0xFFFFFFFF for an open end.
QByteArray wave(int format, int channels, int rate, int bitsPerSample, const QByteArray& data,
                quint32 dataSize) {
    QByteArray out("RIFF");
    auto p16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto p32 = [&](quint32 v) {
        p16(quint16(v & 0xFFFF));
        p16(quint16(v >> 16));
    };
    // The RIFF size leaves out its own mark and size field: the header has 44 bytes, and 44 - 8 =
    // 36.
    p32(quint32(36 + data.size()));
    out += "WAVEfmt ";
    // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
    p32(16);
    p16(quint16(format));
    p16(quint16(channels));
    p32(quint32(rate));
    // Bytes per second, then bytes per sample frame: 16-bit stereo at 22050 Hz gives 88200 and 4.
    p32(quint32(rate * channels * bitsPerSample / 8));
    p16(quint16(channels * bitsPerSample / 8));
    p16(quint16(bitsPerSample));
    out += "data";
    p32(dataSize);
    return out + data;
}

// The tests that need glyphs skip themselves when this is empty, so a machine without a suitable
// font still runs the others.
QString fontPath() {
    return GlyphFont::findDefaultFont();
}

} // namespace

// The tests climb from single bit fields and tags through sound and package sources to a finished
// movie. When several fail together, the first one in this order is usually the place to start,
// since later results are built from the earlier pieces.
class TestLessonMaker : public QObject {
    Q_OBJECT

private slots:
    // A signed field of n bits holds -2^(n-1) to 2^(n-1) - 1. That is why 127 fits in 8 bits but
    // 128 needs 9, while -128 still fits in 8. For 12800, which lies between 8192 and 16384, 14
    // bits and a sign bit make 15.
    void signedFieldWidths_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("width");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("minus one") << -1 << 1;
        QTest::newRow("one") << 1 << 2;
        QTest::newRow("minus two") << -2 << 2;
        QTest::newRow("127") << 127 << 8;
        QTest::newRow("128") << 128 << 9;
        QTest::newRow("-128") << -128 << 8;
        QTest::newRow("-129") << -129 << 9;
        QTest::newRow("stage width in twips") << 12800 << 15;
    }
    void signedFieldWidths() {
        QFETCH(int, value);
        QFETCH(int, width);
        QCOMPARE(BitWriter::bitsSigned(value), width);
    }

    void bitFieldsAreMostSignificantFirst() {
        // 5 bits 10110, SB(-3) in 4 bits = 1101, UB 1 in 3 bits = 001:
        // 10110110 1001(0000)
        const QByteArray b = bits([](BitWriter& w) {
            w.writeUB(0b10110, 5);
            w.writeSB(-3, 4);
            w.writeUB(1, 3);
        });
        QCOMPARE(b, QByteArray::fromHex("b690"));
        // A fixed-point field has 16 bits after the point: 1.5 is 0x18000, written in 18 bits as
        // 01 1000 0000 0000 0000, which packs to 60 00 00.
        QCOMPARE(bits([](BitWriter& w) { w.writeFB(1.5, 18); }), QByteArray::fromHex("600000"));
    }

    void tagHeaderShortAndLongForm() {
        // The header is the code shifted left by six plus the length, low byte first. ShowFrame is
        // 1 << 6 = 0x0040, so 40 00; DoAction with 62 bytes is 12 << 6 | 62 = 0x033E, so 3e 03.
        QCOMPARE(MovieWriter::tag(TagCode::ShowFrame, {}), QByteArray::fromHex("4000"));
        const QByteArray body62(62, 'x'), body63(63, 'x');
        QCOMPARE(MovieWriter::tag(TagCode::DoAction, body62).left(2), QByteArray::fromHex("3e03"));
        // 63 bytes and more take the long form with a 32-bit length.
        QCOMPARE(MovieWriter::tag(TagCode::DoAction, body63).left(6), QByteArray::fromHex("3f033f000000"));
    }

    void matrixRecords_data() {
        QTest::addColumn<QTransform>("matrix");
        QTest::addColumn<QByteArray>("expected");
        // No scale, no rotation and a translation width of 0 take 1 + 1 + 5 = 7 bits, padded to
        // one zero byte.
        QTest::newRow("identity") << QTransform() << QByteArray::fromHex("00");
        // translate (20, -20): no scale, no rotate, 6-bit fields:
        // 0 0 00110 010100 101100 (padded)
        QTest::newRow("translate") << QTransform::fromTranslate(20, -20) << QByteArray::fromHex("0ca580");
        // scale 2: 1 10011 and 2.0 in 16.16 as two 19-bit fields, then no
        // rotation and 0-bit translation
        QTest::newRow("scale") << QTransform::fromScale(2, 2) << QByteArray::fromHex("cd000020000000");
    }
    void matrixRecords() {
        QFETCH(QTransform, matrix);
        QFETCH(QByteArray, expected);
        QCOMPARE(matrixRecord(matrix), expected);
    }

    void contourDirectionPicksFillSide() {
        // A square running clockwise on screen carries its fill as fill0,
        // the same square run backwards as fill1.
        for (bool clockwise : {true, false}) {
            // Screen y grows downwards, so going right, down and then left is clockwise.
            QPainterPath p;
            p.moveTo(0, 0);
            if (clockwise) {
                p.lineTo(10, 0);
                p.lineTo(10, 10);
                p.lineTo(0, 10);
            } else {
                p.lineTo(0, 10);
                p.lineTo(10, 10);
                p.lineTo(10, 0);
            }
            p.closeSubpath();
            Shape s;
            const int fill = s.addFill(Qt::red);
            // The scale of 20 turns pixels into twips, so the 10-pixel side becomes 200.
            s.addPath(p, QTransform::fromScale(20, 20), fill);
            const QByteArray body = s.body();
            // bounds RECT (variable), fill array (1 + 1 + 4 bytes), line
            // array (1), then the bit counts and the first style record.
            const int nbits = uint8_t(body[0]) >> 3;
            // The bounds have no fixed size, so the offset of the records has to be worked out
            // from the field width. With 9-bit fields, 5 + 36 = 41 bits take 6 bytes.
            const int rectBytes = (5 + 4 * nbits + 7) / 8;
            const QByteArray records = body.mid(rectBytes + 6 + 1);
            QCOMPARE(uint8_t(records[0]), uint8_t(0x10)); // one fill bit, no line bits
            // style record 0 0 0 1 1 1 (fill1, fill0, move), move to 0,0 in
            // 1-bit fields (00001 0 0), then fill0 and fill1 one bit each.
            // The bit after them begins the first edge.
            QCOMPARE(uint8_t(records[1]), uint8_t(0x1c));
            // The byte starts with 00100, the rest of the move. Then 1 0 sets fill0 and gives
            // 0x24, while 0 1 sets fill1 and gives 0x22. The mask drops the last bit, which
            // belongs to the edge.
            QCOMPARE(uint8_t(records[2]) & 0xFE, clockwise ? 0x24 : 0x22);
        }
    }

    // Each extra code bit makes the steps finer, so the required ratio rises with the code size.
    // The limits are floors, not exact results.
    void adpcmAgainstOwnDecoder_data() {
        QTest::addColumn<int>("codeBits");
        QTest::addColumn<double>("minSnr");
        QTest::newRow("2 bits") << 2 << 4.0;
        QTest::newRow("3 bits") << 3 << 10.0;
        QTest::newRow("4 bits") << 4 << 18.0;
        QTest::newRow("5 bits") << 5 << 24.0;
    }
    void adpcmAgainstOwnDecoder() {
        QFETCH(int, codeBits);
        QFETCH(double, minSnr);
        // Longer than one 4096-sample packet, so the second packet's header
        // (a fresh first sample and step index) is crossed too.
        const std::vector<int16_t> in = sine(440, 11025, 9000);
        const QByteArray block = encodeAdpcm(in, codeBits);
        // Two bits give the code size, and each packet opens with 22 bits, a 16-bit sample and a
        // 6-bit step index. 9000 samples fill packets of 4096, 4096 and 808, so three samples sit
        // in headers and the others take one code each. With 4-bit codes that is 2 + 66 + 35988 =
        // 36056 bits, or 4507 bytes.
        const size_t expectedBits = 2 + 3 * 22 + (9000 - 3) * size_t(codeBits);
        QCOMPARE(size_t(block.size()), (expectedBits + 7) / 8);
        // The sample count is passed because padding can look like sound. With 2-bit codes the
        // block has 18062 bits, and its two padding bits have the size of one more code.
        const std::vector<int16_t> out = decodeAdpcm(block, in.size());
        QCOMPARE(out.size(), in.size());
        // The first sample of a packet is stored whole, so it must come back exactly, where the
        // samples between are only close. Sample 4096 opens the second packet.
        QCOMPARE(out[0], in[0]);
        QCOMPARE(out[4096], in[4096]);
        // Encoder and decoder could share a mistake and still agree here, which is why the next
        // test asks ffmpeg.
        QVERIFY2(snr(in, out) > minSnr, qPrintable(QString::number(snr(in, out))));
    }

    void adpcmStreamDecodesInFfmpeg() {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty()) QSKIP("ffmpeg is not installed: no independent ADPCM decoder to compare with");
        // A movie whose only content is a 2-second tone in stream blocks,
        // uncompressed (ffmpeg 5.1 loses packets of zlib-packed movies).
        const std::vector<int16_t> tone = sine(330, 11025, 22050, 9000);
        MovieWriter movie(QSize(100, 100), 12);
        StreamFormat format;
        // 11025 / 12 = 918.75 samples a frame, rounded up to a whole number.
        format.samplesPerFrame = 919;
        movie.soundStreamHead(format);
        size_t at = 0;
        for (int f = 0; at < tone.size(); ++f) {
            // Each block ends at the rounded-down total and not after a fixed length, so the sound
            // cannot drift from the frames. The ends fall at 918, 1837, 2756 and 3675, which makes
            // blocks of 918, 919, 919 and 919 samples.
            const size_t to = std::min(tone.size(), size_t(std::floor((f + 1) * 11025 / 12.0)));
            movie.soundStreamBlock(
                encodeAdpcm(std::vector<int16_t>(tone.begin() + long(at), tone.begin() + long(to))));
            movie.showFrame();
            at = to;
        }
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("tone.swf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The argument false asks for the plain, unpacked form.
        f.write(movie.finish(false));
        f.close();
        QProcess p;
        p.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), f.fileName(),
                         QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray pcm = p.readAllStandardOutput();
        std::vector<int16_t> got(size_t(pcm.size() / 2));
        // The bytes are copied without swapping, so this expects a little-endian machine, as
        // ffmpeg was asked for s16le.
        std::memcpy(got.data(), pcm.constData(), got.size() * 2);
        // The 918-sample blocks end in 4 padding bits, which ffmpeg takes
        // for one sample more; so a few samples over, never fewer.
        QVERIFY2(got.size() >= tone.size() && got.size() < tone.size() + 30,
                 qPrintable(QString::number(got.size())));
        // Compare block by block, since the padding samples shift the rest.
        std::vector<int16_t> aligned;
        // Here read walks through ffmpeg's output and from through the tone. They move apart by
        // one sample after each padded block.
        size_t read = 0, from = 0;
        for (int f = 0; from < tone.size(); ++f) {
            // The same formula as in the writing loop above; the two must change together, or the
            // blocks are cut at the wrong places.
            const size_t to = std::min(tone.size(), size_t(std::floor((f + 1) * 11025 / 12.0)));
            const size_t n = to - from;
            // A block has 2 + 22 bits of header and four bits for each sample after the first. 918
            // samples make 3692 bits, which leaves half a byte; 919 make 3696, exactly 462 bytes.
            const bool padded = ((2 + 22 + 4 * (n - 1)) % 8) != 0;
            aligned.insert(aligned.end(), got.begin() + long(read),
                           got.begin() + long(std::min(got.size(), read + n)));
            read += n + (padded ? 1 : 0);
            from = to;
        }
        // The limit equals the one for 4-bit codes above, so ffmpeg has to hear the tone as well
        // as our own decoder does.
        QVERIFY2(snr(tone, aligned) > 18, qPrintable(QString::number(snr(tone, aligned))));
    }

    void readsWaveCodings_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<float>("first");
        // 8-bit samples are unsigned with silence at 128: 0xC0 is 192, and (192 - 128) / 128 =
        // 0.5.
        QTest::newRow("8-bit mono") << wave(1, 1, 8000, 8, QByteArray::fromHex("c04080"), 3) << 8000 << 3
                                    << 0.5f;
        // The left sample 0x4000 is 16384 / 32768 = 0.5 and the right one is 0, so the mix is
        // 0.25. Four bytes make one frame, not two.
        QTest::newRow("16-bit stereo averages")
            << wave(1, 2, 22050, 16, QByteArray::fromHex("00400000"), 4) << 22050 << 1 << 0.25f;
        // Low byte first, the value is 0xC00000, which is negative in 24 bits: -4194304 / 8388608
        // = -0.5. Reading it without the sign would give 1.5.
        QTest::newRow("24-bit") << wave(1, 1, 44100, 24, QByteArray::fromHex("0000c0"), 3) << 44100 << 1
                                << -0.5f;
        // Format 3 is floating point; the bytes are 0x3F000000, which is 0.5.
        QTest::newRow("float") << wave(3, 1, 16000, 32, QByteArray::fromHex("0000003f"), 4) << 16000 << 1
                               << 0.5f;
        // Writers streaming to a pipe leave the size open: read to the end.
        QTest::newRow("open-ended data")
            << wave(1, 1, 11025, 16, QByteArray::fromHex("00200020"), 0xFFFFFFFF) << 11025 << 2 << 0.25f;
        QTest::newRow("odd bytes past the last sample")
            << wave(1, 1, 11025, 16, QByteArray::fromHex("002000"), 3) << 11025 << 1 << 0.25f;
    }
    void readsWaveCodings() {
        QFETCH(QByteArray, file);
        QFETCH(int, rate);
        QFETCH(int, frames);
        QFETCH(float, first);
        QString error;
        const auto audio = readWave(file, &error);
        QVERIFY2(audio, qPrintable(error));
        QCOMPARE(audio->rate, rate);
        QCOMPARE(int(audio->samples.size()), frames);
        QVERIFY(std::fabs(audio->samples[0] - first) < 0.001f);
    }

    void refusesWaves_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("why");
        // The length is given because the text holds zero bytes; without it the array would end
        // after "RIFX".
        QTest::newRow("not RIFF") << QByteArray("RIFX\0\0\0\0WAVE", 12) << "not a WAVE file";
        // The first 36 bytes are the 12-byte RIFF header and the format chunk of 8 + 16 bytes, so
        // the cut falls just before the data chunk.
        QTest::newRow("no data") << wave(1, 1, 8000, 8, {}, 0).left(36) << "no data chunk";
        QTest::newRow("compressed") << wave(2, 1, 8000, 4, QByteArray(4, 0), 4)
                                    << "unsupported sample coding";
        // A data chunk of two bytes stands directly after the WAVE mark, so nothing has said yet
        // how to read its samples.
        QByteArray noFormat("RIFF\0\0\0\0WAVEdata\2\0\0\0\0\0", 22);
        QTest::newRow("data before format") << noFormat << "before a usable format";
    }
    void refusesWaves() {
        QFETCH(QByteArray, file);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!readWave(file, &error));
        // The reason is checked as well as the refusal, since a file turned down for some other
        // fault would otherwise pass.
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    void waveWrittenReadsBack() {
        Audio a;
        a.rate = 11025;
        // Full scale is among the samples on purpose: a 1.0 that wrapped round to the negative end
        // on writing would come back far outside the tolerance.
        a.samples = {0.0f, 0.5f, -0.5f, 1.0f};
        const auto back = readWave(writeWave(a));
        QVERIFY(back);
        QCOMPARE(back->rate, 11025);
        QCOMPARE(back->samples.size(), a.samples.size());
        for (size_t i = 0; i < a.samples.size(); ++i)
            QVERIFY(std::fabs(back->samples[i] - a.samples[i]) < 0.001f);
    }

    void resamplingKeepsDuration_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("espeak to movie") << 22050 << 11025;
        QTest::newRow("CD to movie") << 44100 << 11025;
        QTest::newRow("up") << 8000 << 11025;
    }
    void resamplingKeepsDuration() {
        QFETCH(int, from);
        QFETCH(int, to);
        Audio a;
        a.rate = from;
        // Two seconds of a constant level. Resampling must keep both the duration and the level,
        // so any gain error shows directly.
        a.samples.assign(size_t(from * 2), 0.25f);
        const Audio b = a.resampled(to);
        QCOMPARE(b.rate, to);
        QVERIFY(std::fabs(b.seconds() - 2.0) < 0.01);
        // The middle sample is far from both ends, where a filter may run out of input and dip.
        QVERIFY(std::fabs(b.samples[b.samples.size() / 2] - 0.25f) < 0.001f);
    }

    void decodesUtf8OrGbk() {
        const QString text = QStringLiteral("人之初，性本善。");
        // The same text goes in three ways: plain UTF-8, UTF-8 with a byte order mark, which must
        // not stay in the text, and GBK, which has to be recognised from the bytes alone.
        QCOMPARE(lesson::decodeText(text.toUtf8()), text);
        QCOMPARE(lesson::decodeText("\xEF\xBB\xBF" + text.toUtf8()), text);
        QCOMPARE(lesson::decodeText(content::AnsiCodePage::fromUnicode(text)), text);
    }

    void packageSourceErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("no lessons") << "voice: cmn\n"
                                    << "no lessons";
        // In the list the resource name ends at the first comma, so a name with a comma would be
        // cut short when read back.
        QTest::newRow("comma in a name") << "[a,b] x\nline\n"
                                         << "no comma";
        // Windows looks up resource names without regard to case, so these two would be one
        // resource.
        QTest::newRow("same name in other case") << "[Poem1] a\nx\n[poem1] b\ny\n"
                                                 << "comes twice";
        QTest::newRow("lesson without lines") << "[a] x\n[b] y\nline\n"
                                              << "\"a\" has no lines";
        QTest::newRow("unknown setting") << "speed: 3\n[a] x\nline\n"
                                         << "unknown setting";
        // The message has to give the position, with lines counted from 1.
        QTest::newRow("text before the first lesson") << "just a line\n[a] x\nline\n"
                                                      << "line 1";
    }
    void packageSourceErrors() {
        QFETCH(QString, text);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!lesson::parsePackageSource(text, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    void packageSourceToLessonList() {
        // One source covers several rules at once: the comment and the blank lines vanish, CR LF
        // ends a line, and the opening is split at the bar into a title and its text. Spaces
        // around a verse line are cut, while the comma in the caption stays.
        const QString text = QStringLiteral("# comment\r\nvoice: en\r\nopening: Songs | Let's "
                                            "sing!\r\n\r\n[en1] Twinkle, Twinkle\r\nTwinkle, twinkle,\r\n"
                                            "  little star  \r\n[静夜思] 静夜思（李白）\r\n床前明月光，\r\n");
        QString error;
        const auto source = lesson::parsePackageSource(text, &error);
        QVERIFY2(source, qPrintable(error));
        QCOMPARE(source->voice, QStringLiteral("en"));
        QCOMPARE(source->opening.title, QStringLiteral("Songs"));
        QCOMPARE(source->opening.lines, QStringList{QStringLiteral("Let's sing!")});
        QCOMPARE(source->lessons.size(), size_t(2));
        QCOMPARE(source->lessons[0].verse.lines,
                 (QStringList{QStringLiteral("Twinkle, twinkle,"), QStringLiteral("little star")}));
        // The list is what the lesson window reads: GBK, CR LF, name before
        // the first comma, the caption keeping its own commas.
        const QByteArray list = lesson::lessonListBytes(*source);
        QVERIFY(list.endsWith("\r\n"));
        const auto lines = content::parseLessonList(list);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0].resourceName(), QByteArray("en1"));
        QCOMPARE(lines[0].caption(), QStringLiteral("Twinkle, Twinkle"));
        // The name is compared as GBK bytes, the form in which the list stores it.
        QCOMPARE(lines[1].resourceName(), content::AnsiCodePage::fromUnicode(QStringLiteral("静夜思")));
    }

    void recordingTimesChecked_data() {
        QTest::addColumn<std::vector<double>>("starts");
        QTest::addColumn<QString>("why");
        // The recording made below lasts 3 s and has two lines. This row gives one time too few,
        // the next puts the second start at 3.5 s, beyond the end, and the last lets the second
        // line start before the first.
        QTest::newRow("too few") << std::vector<double>{0.5} << "1 start times for 2 lines";
        QTest::newRow("past the end") << std::vector<double>{0.5, 3.5} << "not within the recording";
        QTest::newRow("backwards") << std::vector<double>{1.5, 0.5} << "before the line above";
    }
    void recordingTimesChecked() {
        QFETCH(std::vector<double>, starts);
        QFETCH(QString, why);
        Audio a;
        a.rate = 8000;
        a.samples.assign(8000 * 3, 0.1f);
        QString error;
        QVERIFY(!lesson::fromRecording(a, starts, 2, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    void highlightFollowsTheVoice() {
        const QString path = fontPath();
        if (path.isEmpty()) QSKIP("no CJK font installed (fonts-wqy-zenhei)");
        const auto font = GlyphFont::open(path);
        QVERIFY(font);
        // A recording of 4 s with lines starting at 0.5, 1.75 and 3.0 s.
        Audio a;
        a.rate = 22050;
        // The samples are all silent, so the highlight can only come from the given start times
        // and not from the sound.
        a.samples.assign(size_t(22050 * 4), 0.0f);
        const lesson::Verse verse{
            QStringLiteral("测试"),
            {QStringLiteral("一二三"), QStringLiteral("四五六"), QStringLiteral("七八九")}};
        const auto narration = lesson::fromRecording(a, {0.5, 1.75, 3.0}, 3);
        QVERIFY(narration);
        const lesson::LessonMovie made = lesson::buildLessonMovie(verse, *narration, *font);
        const auto movie = swftest::readMovie(made.swf);
        QVERIFY(movie);
        QCOMPARE(movie->signature, 'C');
        QCOMPARE(movie->frameRate, 12.0);
        QCOMPARE(movie->widthTwips, 640 * 20);
        QCOMPARE(movie->frameCount, made.frames);
        QCOMPARE(movie->showFrames, made.frames);
        // The length is 4.8 * 12 = 57.6, rounded up to 58. The small subtraction keeps a product
        // that lands a hair above a whole number from adding a frame.
        QVERIFY(movie->ended);
        // 4 s of recording and the tail of 0.8 s: 58 frames at 12 fps.
        QCOMPARE(made.frames, int(std::ceil(4.8 * 12 - 1e-9)));

        // Tints (PlaceObject2 "move" with a colour transform) on the line
        // depths, in frame order: on at each start, off at each end.
        std::vector<std::pair<int, int>> tints; // frame, depth
        for (const swftest::Tag* t : movie->byCode(26)) {
            // The body starts with the flags byte, and the 16-bit depth follows it.
            const uint8_t flags = uint8_t(t->body[0]);
            const int depth = qFromLittleEndian<quint16>(t->body.constData() + 1);
            // The first line lies at depth 10, so taking 10 off gives its index. Depths outside 10
            // to 199 are not lines and are passed over.
            if ((flags & 0x01) && (flags & 0x08) && depth >= 10 && depth < 200)
                tints.emplace_back(t->frame, depth - 10);
        }
        // The starts fall on frames 0.5 * 12 = 6, 1.75 * 12 = 21 and 3.0 * 12 = 36. Each line goes
        // out when the next begins, and its tag comes first in that frame. The last line goes out
        // at 4.0 * 12 = 48, where the recording ends, and not at the end of the tail.
        const std::vector<std::pair<int, int>> expected = {{6, 0},  {21, 0}, {21, 1},
                                                           {36, 1}, {36, 2}, {48, 2}};
        QCOMPARE(tints, expected);

        // Every frame that has sound carries one block; the Stop action
        // stands in the last frame.
        QCOMPARE(movie->byCode(18).size(), size_t(1));
        QCOMPARE(uint8_t(movie->byCode(18)[0]->body[1]) >> 4, 1); // ADPCM
        // The frames of the tail after the recording carry a block too, so the stream does not
        // break off before the last frame.
        QCOMPARE(int(movie->byCode(19).size()), made.frames);
        const auto actions = movie->byCode(12);
        QCOMPARE(actions.size(), size_t(1));
        QCOMPARE(actions[0]->frame, made.frames - 1);
        // The byte 07 is Stop and 00 closes the list of actions.
        QCOMPARE(actions[0]->body, QByteArray("\x07\x00", 2));
    }

    void glyphsBecomeShapes() {
        const QString path = fontPath();
        if (path.isEmpty()) QSKIP("no CJK font installed (fonts-wqy-zenhei)");
        const auto font = GlyphFont::open(path);
        QVERIFY(font);
        QVERIFY(font->hasGlyph(U'学'));
        QVERIFY(font->hasGlyph(U'A'));
        Shape s;
        const int fill = s.addFill(Qt::black);
        // The point is the start of the baseline in twips, while the size of 40 is in pixels. The
        // result counts the glyphs drawn.
        QCOMPARE(font->addText(s, QStringLiteral("学 A"), QPoint(0, 2000), 40, fill),
                 2); // the space has no outline
        // The letters sit above the baseline and span about the advance.
        const QRect b = s.bounds();
        // Twelve pixels of 20 twips are left below the baseline for strokes that hang under it.
        // The top may rise by the full size of 40 pixels, to 1200.
        QVERIFY(b.bottom() <= 2000 + 12 * 20);
        QVERIFY(b.top() >= 2000 - 40 * 20);
        // The width is turned from twips into pixels. It may differ by up to 12 pixels because the
        // advance includes the blank space at the sides of the glyphs and the outline does not.
        QVERIFY(std::fabs(b.width() / 20.0 - font->advance(QStringLiteral("学 A"), 40)) < 12);
        QString error;
        // A font that cannot be opened must give nothing, with the file named in the message, so
        // that a wrong path can be found from the error alone.
        QVERIFY(!GlyphFont::open(QStringLiteral("no-such-font.ttf"), &error));
        QVERIFY(error.contains(QStringLiteral("no-such-font.ttf")));
    }
};

// Only a QCoreApplication is created here, so nothing these tests call may rely on
// QGuiApplication, as Qt's own QFont does.
QTEST_GUILESS_MAIN(TestLessonMaker)
#include "test_lesson_maker.moc"
