// Bitmaps, fonts and texts where their faults hide: JPEG tables joined to
// DefineBits data, alpha planes, colour tables and row padding, the pixel
// cap, glyph scaling for both em sizes, and strings of old movies in GBK.
#include "SwfWriter.h"
#include "swf/bitmap/BitmapDecoder.h"
#include "swf/button/MovieGraphics.h"
#include "swf/format/TagParser.h"
#include "swf/player/Seams.h"
#include "swf/text/EditText.h"
#include "swf/text/Font.h"
#include "swf/text/TextDrawer.h"

#include <QBuffer>
#include <QtTest>

#include <zlib.h>

using namespace swftest;

Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

std::vector<uint8_t> jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Splits a JPEG as Flash authoring tools did: the tables (SOI, DQT, DHT,
// EOI) for JPEGTables, and the frame and scan (SOI, SOF, SOS...) for
// DefineBits.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> splitJpeg(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> tables{0xFF, 0xD8}, image{0xFF, 0xD8};
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const uint8_t marker = jpeg[i + 1];
        const size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
        if (marker == 0xDA) break; // scan: the rest is image data
        auto& to = (marker == 0xDB || marker == 0xC4) ? tables : image;
        to.insert(to.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
        i += 2 + length;
    }
    image.insert(image.end(), jpeg.begin() + i, jpeg.end());
    tables.push_back(0xFF);
    tables.push_back(0xD9);
    return {tables, image};
}

std::vector<uint8_t> zlibOf(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> u32le(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

QImage solid(QColor c, int w = 16, int h = 16) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// DefineFont2 (1024 units) or DefineFont3 (20480 units) with one glyph 'A'.
std::vector<uint8_t> fontTag(uint16_t code, uint16_t id, const std::vector<uint8_t>& nameBytes) {
    const auto glyph = squareGlyph(code == swf::tags::DefineFont3 ? 20480 : 1024);
    BitWriter w;
    w.u16(id);
    w.u8(code == swf::tags::DefineFont3 ? 0x04 : 0x00); // wide codes for DefineFont3
    w.u8(0);
    w.u8(static_cast<uint8_t>(nameBytes.size()));
    w.append(nameBytes);
    w.u16(1);
    w.u16(4);                                        // offset of glyph 0 (after two u16)
    w.u16(static_cast<uint16_t>(4 + glyph.size())); // code table
    w.append(glyph);
    if (code == swf::tags::DefineFont3) w.u16('A');
    else w.u8('A');
    return tag(code, w.bytes);
}

// DefineText with one run of glyph 0 at (x, y) of the given height.
std::vector<uint8_t> textTag(uint16_t id, uint16_t fontId, uint16_t height, int16_t x, int16_t y) {
    BitWriter w;
    w.u16(id);
    w.rect(0, 2000, 0, 2000);
    w.matrix(1, 0, 0, 1, 0, 0);
    w.u8(1);  // glyph bits
    w.u8(12); // advance bits
    w.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    w.u16(fontId);
    w.u8(255);
    w.u8(0);
    w.u8(0);
    w.u16(static_cast<uint16_t>(x));
    w.u16(static_cast<uint16_t>(y));
    w.u16(height);
    w.u8(1);
    w.ubits(0, 1);
    w.sbits(height, 12);
    w.u8(0); // end
    return tag(swf::tags::DefineText, w.bytes);
}

// DefineEditText with a font, a variable name and initial text, the strings
// as raw bytes.
std::vector<uint8_t> editTextTag(uint16_t id, const std::vector<uint8_t>& variable, const std::vector<uint8_t>& text) {
    BitWriter w;
    w.u16(id);
    w.rect(0, 2000, 0, 400);
    w.u8(0x80);           // has text
    w.u8(0x00);
    w.append(variable);
    w.u8(0);
    w.append(text);
    w.u8(0);
    return tag(swf::tags::DefineEditText, w.bytes);
}

const swf::RawCharacter* rawOf(const swf::Movie& movie, uint16_t id) {
    const swf::Character* c = movie.dictionary().find(id);
    auto* raw = c ? std::get_if<std::shared_ptr<const swf::RawCharacter>>(c) : nullptr;
    return raw ? raw->get() : nullptr;
}


// DefineButton2 id 10: up red (1), over green (3), down blue (4), hit area
// shape 1; one action block for the given conditions.
std::vector<uint8_t> buttonTag(uint16_t conditions, const std::vector<uint8_t>& actions) {
    BitWriter w;
    w.u16(10);
    w.u8(0);
    BitWriter records;
    auto record = [&](uint8_t states, uint16_t character) {
        records.u8(states);
        records.u16(character);
        records.u16(1);
        records.matrix(1, 0, 0, 1, 0, 0);
        records.u8(0); // colour transform without terms
    };
    record(0x01 | 0x08, 1);
    record(0x02, 3);
    record(0x04, 4);
    records.u8(0);
    w.u16(static_cast<uint16_t>(2 + records.bytes.size())); // from this field to the actions
    w.append(records.bytes);
    w.u16(0); // last condition action
    w.u8(uint8_t(conditions));
    w.u8(uint8_t(conditions >> 8));
    w.append(actions);
    return tag(swf::tags::DefineButton2, w.bytes);
}

// A stage of 40x40 px with the 40 px button at depth 2 and, when asked, a
// 20 px square mask at depth 1 over its top left quarter.
std::vector<uint8_t> buttonMovie(bool masked, uint16_t conditions = 0, const std::vector<uint8_t>& actions = {}) {
    std::vector<std::vector<uint8_t>> tags{filledRect(1, 800, 800, 255, 0, 0), filledRect(3, 800, 800, 0, 255, 0),
                                           filledRect(4, 800, 800, 0, 0, 255), filledRect(5, 400, 400, 0, 0, 0),
                                           buttonTag(conditions, actions)};
    if (masked) {
        BitWriter w;
        w.u8(0x02 | 0x04 | 0x40);
        w.u16(1);
        w.u16(5);
        w.matrix(1, 0, 0, 1, 0, 0);
        w.u16(2);
        tags.push_back(tag(26, w.bytes));
    }
    tags.push_back(placeObject2(2, 10, false));
    tags.push_back(showFrame());
    return movie(tags, 1, 40, 40);
}

class RecordingRunner : public swf::ActionRunner {
public:
    void runFrameActions(swf::SpriteInstance&, std::span<const uint8_t>) override {}
    void runButtonActions(swf::SpriteInstance& timeline, const swf::DisplayObject& button,
                          std::span<const uint8_t> actions) override {
        (void)button;
        timelines.push_back(&timeline);
        ran.emplace_back(actions.begin(), actions.end());
    }
    std::vector<swf::SpriteInstance*> timelines;
    std::vector<std::vector<uint8_t>> ran;
};

QRgb renderedPixel(swf::Movie& m, swf::MovieGraphics& graphics, QPoint at) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    swf::DisplayListRenderer renderer;
    graphics.attach(painter, renderer);
    renderer.render(m, painter, image.size());
    return image.pixel(at);
}

// A DefineButton (version 1) id 11 showing shape 1 in every state, with a
// DefineButtonCxform adding full green and a DefineButtonSound playing
// sound 42 when the pointer comes over it.
std::vector<uint8_t> oldButtonMovie() {
    BitWriter b;
    b.u16(11);
    b.u8(0x0F);
    b.u16(1);
    b.u16(1);
    b.matrix(1, 0, 0, 1, 0, 0);
    b.u8(0);
    b.u8(0x07); // stop
    b.u8(0);
    BitWriter cx;
    cx.u16(11);
    cx.ubits(1, 1); // add terms
    cx.ubits(0, 1);
    cx.ubits(10, 4);
    cx.sbits(0, 10);
    cx.sbits(255, 10);
    cx.sbits(0, 10);
    cx.align();
    BitWriter snd;
    snd.u16(11);
    snd.u16(0);  // over-up to idle: none
    snd.u16(42); // idle to over-up
    snd.u8(0x04); // loops
    snd.u16(3);
    snd.u16(0);
    snd.u16(0);
    BitWriter sound;
    sound.u16(42);
    sound.u8(0x02);
    sound.u32(1);
    sound.u16(0);
    return movie({filledRect(1, 800, 800, 255, 0, 0), tag(swf::tags::DefineSound, sound.bytes), tag(7, b.bytes),
                  tag(swf::tags::DefineButtonCxform, cx.bytes), tag(swf::tags::DefineButtonSound, snd.bytes),
                  placeObject2(1, 11, false), showFrame()},
                 1, 40, 40);
}

class RecordingSink : public swf::SoundSink {
public:
    void startSound(const swf::SoundDefinition* sound, const swf::StartSound& start) override {
        started.push_back({sound ? sound->id : 0, start.info.loopCount.value_or(0)});
    }
    std::vector<std::pair<uint16_t, uint16_t>> started; // sound id, loops
};

// DefineEditText id 3 drawn with the outlines of font 1 at 400 twips, no
// initial text, bound to variable "v".
std::vector<uint8_t> outlineFieldTag() {
    BitWriter w;
    w.u16(3);
    w.rect(0, 4000, 0, 1000);
    w.u8(0x01);        // has font
    w.u8(0x01);        // outlines
    w.u16(1);
    w.u16(400);
    w.string("v");
    return tag(swf::tags::DefineEditText, w.bytes);
}

class FixedText : public swf::FieldTextSource {
public:
    std::optional<QString> text;
    std::optional<QString> fieldText(const swf::DisplayObject&, const swf::EditTextDef& def) override {
        variable = def.variableName;
        return text;
    }
    QString variable;
};

} // namespace

class TestSwfGraphics : public QObject {
    Q_OBJECT

private slots:
    void jpegTablesJoined_data();
    void jpegTablesJoined();
    void alphaPlane_data();
    void alphaPlane();
    void losslessFormats_data();
    void losslessFormats();
    void pixelCap_data();
    void pixelCap();
    void bitmapFillInMovie();
    void glyphScaling_data();
    void glyphScaling();
    void oldMovieStrings_data();
    void oldMovieStrings();
    void htmlSubset_data();
    void htmlSubset();
    void buttonHitTest_data();
    void buttonHitTest();
    void buttonStatesAndActions_data();
    void buttonStatesAndActions();
    void oldButtonExtras();
    void fontInfoCodes();
    void fieldTextFromSource_data();
    void fieldTextFromSource();
};

void TestSwfGraphics::jpegTablesJoined_data() {
    QTest::addColumn<std::vector<uint8_t>>("tables");
    QTest::addColumn<std::vector<uint8_t>>("data");
    const auto jpeg = jpegOf(solid(QColor(200, 30, 30)));
    const auto [tables, image] = splitJpeg(jpeg);
    const std::vector<uint8_t> seam{0xFF, 0xD9, 0xFF, 0xD8};
    QTest::newRow("tables apart") << tables << image;
    QTest::newRow("tables apart, erroneous header") << tables << concat({seam, image});
    QTest::newRow("empty tables, whole image") << std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9} << jpeg;
    QTest::newRow("no tables tag, whole image") << std::vector<uint8_t>{} << jpeg;
    QTest::newRow("no tables tag, erroneous header") << std::vector<uint8_t>{} << concat({seam, jpeg});
}

void TestSwfGraphics::jpegTablesJoined() {
    QFETCH(std::vector<uint8_t>, tables);
    QFETCH(std::vector<uint8_t>, data);
    QString error;
    const QImage image = swf::decodeBitmap(swf::tags::DefineBits, data, tables, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(16, 16));
    QVERIFY(near(image.pixel(8, 8), qRgb(200, 30, 30), 12));
}

void TestSwfGraphics::alphaPlane_data() {
    QTest::addColumn<uint16_t>("code");
    QTest::addColumn<std::vector<uint8_t>>("body");
    QTest::addColumn<QRgb>("left");
    QTest::addColumn<QRgb>("right");
    const auto white = jpegOf(solid(Qt::white, 2, 1));
    const auto alpha = zlibOf({255, 128});
    const auto jpeg3 = concat({u32le(uint32_t(white.size())), white, alpha});
    // Flash Player takes the JPEG's colours as premultiplied: white under
    // alpha 128 shows as 128 grey at half cover.
    QTest::newRow("JPEG3") << uint16_t(swf::tags::DefineBitsJpeg3) << jpeg3 << qRgba(255, 255, 255, 255)
                           << qRgba(128, 128, 128, 128);
    const auto jpeg4 = concat({u32le(uint32_t(white.size())), {0, 0}, white, alpha});
    QTest::newRow("JPEG4 with deblocking field") << uint16_t(swf::tags::DefineBitsJpeg4) << jpeg4
                                                  << qRgba(255, 255, 255, 255) << qRgba(128, 128, 128, 128);
    const auto png = pngOf(solid(Qt::white, 2, 1));
    QTest::newRow("PNG ignores the plane") << uint16_t(swf::tags::DefineBitsJpeg3)
                                           << concat({u32le(uint32_t(png.size())), png, zlibOf({0, 0})})
                                           << qRgba(255, 255, 255, 255) << qRgba(255, 255, 255, 255);
}

void TestSwfGraphics::alphaPlane() {
    QFETCH(uint16_t, code);
    QFETCH(std::vector<uint8_t>, body);
    QFETCH(QRgb, left);
    QFETCH(QRgb, right);
    QString error;
    const QImage image = swf::decodeBitmap(code, body, {}, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    QVERIFY(near(image.pixel(0, 0), left, 4));
    QVERIFY2(near(image.pixel(1, 0), right, 4), qPrintable(QString::number(image.pixel(1, 0), 16)));
}

void TestSwfGraphics::losslessFormats_data() {
    QTest::addColumn<uint16_t>("code");
    QTest::addColumn<std::vector<uint8_t>>("body");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRgb>>("pixels"); // row by row
    const uint16_t lossless = swf::tags::DefineBitsLossless, lossless2 = swf::tags::DefineBitsLossless2;
    // 3x2, colour table of 2: rows are padded to 4 bytes.
    QTest::newRow("8-bit, RGB table, padded rows")
        << lossless
        << concat({{3, 3, 0, 2, 0, 1}, zlibOf({255, 0, 0, 0, 0, 255, /*row*/ 0, 1, 0, 9, /*row*/ 1, 1, 0, 9})})
        << QSize(3, 2) << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 0, 255),
                                      qRgb(0, 0, 255), qRgb(255, 0, 0)};
    QTest::newRow("8-bit, RGBA table, premultiplied")
        << lossless2 << concat({{3, 2, 0, 1, 0, 1}, zlibOf({100, 0, 0, 128, 0, 0, 0, 0, /*row*/ 0, 1, 9, 9})})
        << QSize(2, 1) << QList<QRgb>{qRgba(100, 0, 0, 128), qRgba(0, 0, 0, 0)};
    QTest::newRow("8-bit, index past the table")
        << lossless << concat({{3, 1, 0, 1, 0, 0}, zlibOf({1, 2, 3, /*row*/ 7, 0, 0, 0})}) << QSize(1, 1)
        << QList<QRgb>{qRgb(0, 0, 0)};
    // 0x7C00 is pure red in 1:5:5:5; one pixel pads its row to 4 bytes.
    QTest::newRow("15-bit") << lossless << concat({{4, 1, 0, 2, 0}, zlibOf({0x7C, 0x00, 0, 0, 0x00, 0x1F, 0, 0})})
                            << QSize(1, 2) << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)};
    QTest::newRow("24-bit") << lossless << concat({{5, 2, 0, 1, 0}, zlibOf({0, 10, 20, 30, 0, 40, 50, 60})})
                            << QSize(2, 1) << QList<QRgb>{qRgb(10, 20, 30), qRgb(40, 50, 60)};
    QTest::newRow("32-bit premultiplied ARGB")
        << lossless2 << concat({{5, 2, 0, 1, 0}, zlibOf({128, 128, 64, 0, 0, 0, 0, 0})}) << QSize(2, 1)
        << QList<QRgb>{qRgba(128, 64, 0, 128), qRgba(0, 0, 0, 0)};
    QTest::newRow("short zlib data leaves black")
        << lossless << concat({{5, 2, 0, 1, 0}, zlibOf({0, 10, 20, 30})}) << QSize(2, 1)
        << QList<QRgb>{qRgb(10, 20, 30), qRgba(0, 0, 0, 255)};
}

void TestSwfGraphics::losslessFormats() {
    QFETCH(uint16_t, code);
    QFETCH(std::vector<uint8_t>, body);
    QFETCH(QSize, size);
    QFETCH(QList<QRgb>, pixels);
    QString error;
    const QImage image = swf::decodeBitmap(code, body, {}, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), size);
    for (int i = 0; i < pixels.size(); ++i) {
        const QRgb got = image.pixel(i % size.width(), i / size.width());
        QVERIFY2(got == pixels[i], qPrintable(QString("pixel %1: %2 instead of %3")
                                                  .arg(i)
                                                  .arg(got, 8, 16, QChar('0'))
                                                  .arg(pixels[i], 8, 16, QChar('0'))));
    }
}

void TestSwfGraphics::pixelCap_data() {
    QTest::addColumn<uint16_t>("code");
    QTest::addColumn<std::vector<uint8_t>>("body");
    const uint16_t lossless = swf::tags::DefineBitsLossless;
    QTest::newRow("8192 wide") << lossless << concat({{5, 0x00, 0x20, 1, 0}, zlibOf({0})});
    QTest::newRow("4096 x 4097") << lossless << concat({{5, 0x00, 0x10, 0x01, 0x10}, zlibOf({0})});
    QTest::newRow("empty") << lossless << concat({{5, 0, 0, 0, 0}, zlibOf({0})});
    // A tiny JPEG whose frame header claims 60000 x 60000 pixels.
    auto jpeg = jpegOf(solid(Qt::red, 8, 8));
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xEA;
            jpeg[i + 6] = jpeg[i + 8] = 0x60;
            break;
        }
    }
    QTest::newRow("JPEG claiming 60000 square") << uint16_t(swf::tags::DefineBitsJpeg2) << jpeg;
}

void TestSwfGraphics::pixelCap() {
    QFETCH(uint16_t, code);
    QFETCH(std::vector<uint8_t>, body);
    QString error;
    const QImage image = swf::decodeBitmap(code, body, {}, &error);
    QVERIFY(image.isNull());
    QVERIFY(!error.isEmpty());
}

void TestSwfGraphics::bitmapFillInMovie() {
    // A 2x2 lossless bitmap filling a 40x40 px square, clipped and unsmoothed:
    // each bitmap pixel covers a 20x20 px quarter.
    const auto bitmap = tag(swf::tags::DefineBitsLossless,
                            concat({{7, 0, 5, 2, 0, 2, 0}, zlibOf({0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 0})}));
    BitWriter w;
    w.u16(1);
    w.rect(0, 800, 0, 800);
    w.u8(1);
    w.u8(0x43); // clipped, not smoothed
    w.u16(7);
    w.matrix(400, 0, 0, 400, 0, 0); // 20 px per bitmap pixel
    w.u8(0);
    w.ubits(1, 4);
    w.ubits(0, 4);
    // Square with fill 1 (style change, then four edges).
    w.ubits(0, 1);
    w.ubits(0x01 | 0x04, 5);
    w.ubits(2, 5);
    w.sbits(0, 2);
    w.sbits(0, 2);
    w.ubits(1, 1);
    w.straightEdge(800, 0);
    w.straightEdge(0, 800);
    w.straightEdge(-800, 0);
    w.straightEdge(0, -800);
    w.ubits(0, 6);
    const auto bytes = movie({bitmap, tag(2, w.bytes), placeObject2(1, 1, false), showFrame()}, 1, 40, 40);
    swf::Movie m;
    QVERIFY(m.load(bytes));
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    swf::DisplayListRenderer renderer;
    swf::MovieGraphics graphics;
    graphics.setMovie(&m);
    graphics.attach(painter, renderer);
    renderer.render(m, painter, image.size());
    QCOMPARE(image.pixel(10, 10), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(30, 10), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(10, 30), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(30, 30), qRgb(255, 255, 0));
}

void TestSwfGraphics::glyphScaling_data() {
    QTest::addColumn<uint16_t>("code");
    QTest::newRow("DefineFont2, 1024 to the em") << uint16_t(swf::tags::DefineFont2);
    QTest::newRow("DefineFont3, 20480 to the em") << uint16_t(swf::tags::DefineFont3);
}

void TestSwfGraphics::glyphScaling() {
    QFETCH(uint16_t, code);
    // A square glyph one em across at a height of 400 twips, pen at (100, 500):
    // the square covers 100..500 across and 100..500 down, whatever the em.
    const auto bytes = movie({fontTag(code, 1, {'F'}), textTag(2, 1, 400, 100, 500), placeObject2(1, 2, false),
                              showFrame()},
                             1);
    swf::Movie m;
    QVERIFY(m.load(bytes));
    swf::TextDrawer texts;
    texts.setMovie(&m);
    const swf::RawCharacter* raw = rawOf(m, 2);
    QVERIFY(raw);
    const swf::ShapeGeometry* g = texts.geometry(*raw);
    QVERIFY(g);
    QCOMPARE(g->bounds, QRectF(100, 100, 400, 400));
    const swf::Font* font = texts.font(1);
    QVERIFY(font);
    QCOMPARE(font->glyphFor(U'A'), 0);
    QCOMPARE(font->emSize, code == swf::tags::DefineFont3 ? 20480.0 : 1024.0);
}

void TestSwfGraphics::oldMovieStrings_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<std::vector<uint8_t>>("bytes");
    QTest::addColumn<QString>("expected");
    // "学而时习之" in GBK and in UTF-8.
    const std::vector<uint8_t> gbk{0xD1, 0xA7, 0xB6, 0xF8, 0xCA, 0xB1, 0xCF, 0xB0, 0xD6, 0xAE};
    const QByteArray utf8 = QString::fromUtf8("学而时习之").toUtf8();
    QTest::newRow("version 5, GBK") << 5 << gbk << QString::fromUtf8("学而时习之");
    QTest::newRow("version 4, GBK") << 4 << gbk << QString::fromUtf8("学而时习之");
    QTest::newRow("version 6, UTF-8") << 6 << std::vector<uint8_t>(utf8.begin(), utf8.end())
                                      << QString::fromUtf8("学而时习之");
    QTest::newRow("version 5, ASCII") << 5 << std::vector<uint8_t>{'a', 'b'} << QString("ab");
}

void TestSwfGraphics::oldMovieStrings() {
    QFETCH(int, version);
    QFETCH(std::vector<uint8_t>, bytes);
    QFETCH(QString, expected);
    const auto file = movie({editTextTag(3, bytes, bytes), fontTag(swf::tags::DefineFont2, 4, bytes), showFrame()},
                            1, 100, 100, 24 << 8, Packing::Plain, version);
    swf::Movie m;
    QVERIFY(m.load(file));
    const swf::RawCharacter* raw = rawOf(m, 3);
    QVERIFY(raw);
    const swf::EditTextDef field = swf::parseEditText(raw->id, raw->body, m.header().version);
    QCOMPARE(field.variableName, expected);
    QCOMPARE(field.initialText, expected);
    swf::TextDrawer texts;
    texts.setMovie(&m);
    QVERIFY(texts.font(4));
    QCOMPARE(texts.font(4)->name, expected);
}

void TestSwfGraphics::htmlSubset_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("paragraphs"); // spans joined by '|'
    QTest::addColumn<QString>("firstSpanStyle"); // b, i, u, colour, size
    QTest::newRow("plain") << "hello" << QStringList{"hello"} << "";
    QTest::newRow("p and br") << "<p>one</p><p>two<br>three</p>" << QStringList{"one", "two", "three"} << "";
    QTest::newRow("nested styles")
        << "<p><font color=\"#FF0000\" size=\"20\"><b>red</b> plain</font></p>" << QStringList{"red| plain"}
        << "b ff0000 400";
    QTest::newRow("entities") << "a &lt;b&gt; &amp; &#x5B66;" << QStringList{QString::fromUtf8("a <b> & 学")} << "";
    QTest::newRow("unknown tags dropped") << "<span>x</span><img src='a'>y" << QStringList{"x|y"} << "";
    QTest::newRow("source line breaks are not breaks") << "a\nb" << QStringList{"ab"} << "";
    QTest::newRow("italic underline link") << "<a href='x'><i><u>go</u></i></a>" << QStringList{"go"} << "i u";
}

void TestSwfGraphics::htmlSubset() {
    QFETCH(QString, html);
    QFETCH(QStringList, paragraphs);
    QFETCH(QString, firstSpanStyle);
    const auto got = swf::parseTextContent(html, true);
    QStringList texts;
    for (const auto& p : got) {
        QStringList spans;
        for (const auto& s : p.spans)
            spans << s.text;
        texts << spans.join('|');
    }
    QCOMPARE(texts, paragraphs);
    const swf::TextSpan& s = got.front().spans.front();
    QStringList style;
    if (s.bold) style << "b";
    if (s.italic) style << "i";
    if (s.underline) style << "u";
    if (s.hasColor) style << QString("%1%2%3").arg(s.color.r, 2, 16, QChar('0')).arg(s.color.g, 2, 16, QChar('0')).arg(s.color.b, 2, 16, QChar('0'));
    if (s.size > 0) style << QString::number(s.size);
    QCOMPARE(style.join(' '), firstSpanStyle);
}


void TestSwfGraphics::buttonHitTest_data() {
    QTest::addColumn<bool>("masked");
    QTest::addColumn<QPointF>("point"); // twips
    QTest::addColumn<bool>("hit");
    QTest::newRow("inside, no mask") << false << QPointF(600, 200) << true;
    QTest::newRow("outside, no mask") << false << QPointF(810, 200) << false;
    QTest::newRow("inside the mask") << true << QPointF(200, 200) << true;
    QTest::newRow("in the button, outside the mask") << true << QPointF(600, 200) << false;
    QTest::newRow("in the mask, outside the button") << true << QPointF(200, 900) << false;
}

void TestSwfGraphics::buttonHitTest() {
    QFETCH(bool, masked);
    QFETCH(QPointF, point);
    QFETCH(bool, hit);
    swf::Movie m;
    QVERIFY(m.load(buttonMovie(masked)));
    swf::ButtonController buttons;
    buttons.setMovie(&m);
    const swf::DisplayObject* found = buttons.hitTest(point);
    QCOMPARE(found != nullptr, hit);
    if (hit) QCOMPARE(found->characterId, uint16_t(10));
}

void TestSwfGraphics::buttonStatesAndActions_data() {
    QTest::addColumn<QList<QPointF>>("steps"); // move, press, release (release point)
    QTest::addColumn<QRgb>("overColor");
    QTest::addColumn<QRgb>("downColor");
    QTest::addColumn<int>("actionsRun");
    const QPointF in(200, 200), out(900, 900);
    QTest::newRow("press and release inside") << QList<QPointF>{in, in, in} << qRgb(0, 255, 0) << qRgb(0, 0, 255) << 1;
    QTest::newRow("release outside") << QList<QPointF>{in, in, out} << qRgb(0, 255, 0) << qRgb(0, 0, 255) << 0;
    QTest::newRow("press outside, release inside")
        << QList<QPointF>{out, out, in} << qRgb(255, 0, 0) << qRgb(255, 0, 0) << 0;
}

void TestSwfGraphics::buttonStatesAndActions() {
    QFETCH(QList<QPointF>, steps);
    QFETCH(QRgb, overColor);
    QFETCH(QRgb, downColor);
    QFETCH(int, actionsRun);
    const std::vector<uint8_t> actions{0x07, 0x00}; // stop
    swf::Movie m;
    QVERIFY(m.load(buttonMovie(false, swf::buttonCondition::OverDownToOverUp, actions)));
    swf::MovieGraphics graphics;
    graphics.setMovie(&m);
    RecordingRunner runner;
    graphics.buttons().setActionRunner(&runner);
    const QPoint pixel(10, 10);
    QCOMPARE(renderedPixel(m, graphics, pixel), qRgb(255, 0, 0));
    graphics.buttons().pointerMove(steps[0]);
    QCOMPARE(graphics.buttons().overButton(), overColor != qRgb(255, 0, 0));
    QCOMPARE(renderedPixel(m, graphics, pixel), overColor);
    graphics.buttons().pointerDown(steps[1]);
    QCOMPARE(renderedPixel(m, graphics, pixel), downColor);
    graphics.buttons().pointerUp(steps[2]);
    QCOMPARE(int(runner.ran.size()), actionsRun);
    if (actionsRun) {
        QCOMPARE(runner.ran.front(), actions);
        QCOMPARE(runner.timelines.front(), m.root());
    }
}

void TestSwfGraphics::oldButtonExtras() {
    RecordingSink sink; // outlives the movie, which tells it of timelines going away
    swf::Movie m;
    QVERIFY(m.load(oldButtonMovie()));
    m.setSoundSink(&sink);
    swf::MovieGraphics graphics;
    graphics.setMovie(&m);
    RecordingRunner runner;
    graphics.buttons().setActionRunner(&runner);
    QCOMPARE(renderedPixel(m, graphics, QPoint(10, 10)), qRgb(255, 255, 0));
    graphics.buttons().pointerMove(QPointF(200, 200));
    QCOMPARE(sink.started, (std::vector<std::pair<uint16_t, uint16_t>>{{42, 3}}));
    graphics.buttons().pointerDown(QPointF(200, 200));
    graphics.buttons().pointerUp(QPointF(200, 200));
    QCOMPARE(runner.ran, (std::vector<std::vector<uint8_t>>{{0x07, 0x00}}));
    QCOMPARE(sink.started.size(), size_t(1));
}

void TestSwfGraphics::fontInfoCodes() {
    // DefineFont has outlines only; its DefineFontInfo names the characters.
    const auto glyph = squareGlyph(1024);
    BitWriter font;
    font.u16(1);
    font.u16(4);
    font.u16(static_cast<uint16_t>(4 + glyph.size()));
    font.append(glyph);
    font.append(glyph);
    BitWriter info;
    info.u16(1);
    info.u8(2);
    info.u8('S');
    info.u8('o');
    info.u8(0x01 | 0x02); // wide codes, bold
    info.u16(0x5B66);     // 学
    info.u16('x');
    const auto bytes = movie({tag(swf::tags::DefineFont, font.bytes), tag(swf::tags::DefineFontInfo, info.bytes),
                              showFrame()},
                             1);
    swf::Movie m;
    QVERIFY(m.load(bytes));
    swf::TextDrawer texts;
    texts.setMovie(&m);
    const swf::Font* f = texts.font(1);
    QVERIFY(f);
    QCOMPARE(f->glyphs.size(), size_t(2));
    QCOMPARE(f->name, QString("So"));
    QVERIFY(f->bold);
    QCOMPARE(f->glyphFor(U'学'), 0);
    QCOMPARE(f->glyphFor(U'x'), 1);
    QCOMPARE(f->glyphs[0].boundingRect(), QRectF(0, -1024, 1024, 1024));
}

void TestSwfGraphics::fieldTextFromSource_data() {
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("squares"); // glyph squares drawn
    QTest::newRow("initial (empty) text") << false << QString() << 0;
    QTest::newRow("one A") << true << QString("A") << 1;
    QTest::newRow("three A") << true << QString("AAA") << 3;
    QTest::newRow("characters the font lacks") << true << QString("xyz") << 0;
}

void TestSwfGraphics::fieldTextFromSource() {
    QFETCH(bool, given);
    QFETCH(QString, text);
    QFETCH(int, squares);
    const auto bytes = movie({fontTag(swf::tags::DefineFont2, 1, {'F'}), outlineFieldTag(), placeObject2(1, 3, false),
                              showFrame()},
                             1, 200, 50);
    swf::Movie m;
    QVERIFY(m.load(bytes));
    swf::MovieGraphics graphics;
    graphics.setMovie(&m);
    FixedText source;
    if (given) source.text = text;
    graphics.texts().setTextSource(&source);
    QImage image(200, 50, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    swf::DisplayListRenderer renderer;
    graphics.attach(painter, renderer);
    renderer.render(m, painter, image.size());
    QCOMPARE(source.variable, QString("v"));
    // Each glyph is a square 20 px wide and, without an advance table,
    // advances by its width: the squares abut, so the dark width along a
    // row through them counts them.
    int dark = 0;
    for (int x = 0; x < 200; ++x)
        if (qGray(image.pixel(x, 10)) < 128) ++dark;
    QVERIFY2(std::abs(dark - squares * 20) <= 2, qPrintable(QString("%1 dark pixels").arg(dark)));
}

QTEST_GUILESS_MAIN(TestSwfGraphics)
#include "TestSwfGraphics.moc"
