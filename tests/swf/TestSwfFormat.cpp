// The file layer: bits and bytes, the records every tag uses, the header in
// each packing, tag framing and what a damaged file still gives.
#include "SwfWriter.h"
#include "swf/format/BitReader.h"
#include "swf/format/MovieFile.h"
#include "swf/format/TagParser.h"
#include "swf/player/Movie.h"

#include <QtTest>

using namespace swftest;

// Checks the SWF parsing code by building byte sequences, by hand or with the SwfWriter helpers,
// and comparing what the readers make of them with known values. QtTest runs each private slot as
// a test, and a slot ending in _data supplies the rows for the slot it is named after, which then
// runs once per row. Tests share no state: each builds its own bytes and readers. They go from
// single bit fields up through records and whole files to single tag bodies, so when several fail
// the earliest is usually the best place to start.
class TestSwfFormat : public QObject {
    Q_OBJECT

private slots:
    void bitFields_data();
    void bitFields();
    void bitReaderStopsAtTheEnd();
    void encodedU32_data();
    void encodedU32();
    void matrix_data();
    void matrix();
    void colorTransform_data();
    void colorTransform();
    void colorTransformComposes();
    void header_data();
    void header();
    void notAMovie_data();
    void notAMovie();
    void inflateStopsAtDeclaredLength_data();
    void inflateStopsAtDeclaredLength();
    void truncatedMoviesLoadWhatIsThere();
    void tagFraming();
    void placeObjectFields();
    void lineStyle2_data();
    void lineStyle2();
    void importAssets_data();
    void importAssets();
};

// Column names and types have to match the QFETCH lines in bitFields(). The three lists of a row
// run in parallel, one entry per read.
void TestSwfFormat::bitFields_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("unsignedValues");
    QTest::addColumn<QList<int>>("signedValues");
    // 0xA5 is 1010 0101. The first nibble is 10 unsigned, but its top bit is set, so signed it is
    // 10 - 16 = -6; the second, 0101, is 5 both ways.
    QTest::newRow("nibbles") << QByteArray("\xA5", 1) << QList<int>{4, 4} << QList<int>{10, 5}
                             << QList<int>{-6, 5};
    // The 12-bit read starts in the middle of the first byte: the low nibble 2 followed by 0x34
    // gives 0x234.
    QTest::newRow("across bytes") << QByteArray("\x12\x34\x56", 3) << QList<int>{4, 12, 8}
                                  << QList<int>{1, 0x234, 0x56} << QList<int>{1, 0x234, 0x56};
    // A signed field of one bit has only its sign bit, so a set bit reads as -1, not 1.
    QTest::newRow("single bits") << QByteArray("\x80", 1) << QList<int>{1, 1, 6} << QList<int>{1, 0, 0}
                                 << QList<int>{-1, 0, 0};
    // A width of zero yields 0 and consumes nothing: the three bits read next are still the first
    // of 0xff, giving 7 or -1.
    QTest::newRow("zero width") << QByteArray("\xff", 1) << QList<int>{0, 3} << QList<int>{0, 7}
                                << QList<int>{0, -1};
    // The top 31 bits are all ones and the last bit is left unread. Sign extension has to start
    // from bit 30 here, not from the top of a 32-bit word.
    QTest::newRow("31 bits negative")
        << QByteArray("\xff\xff\xff\xfe", 4) << QList<int>{31} << QList<int>{0x7fffffff} << QList<int>{-1};
}

void TestSwfFormat::bitFields() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, unsignedValues);
    QFETCH(QList<int>, signedValues);
    auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                         static_cast<size_t>(bytes.size()));
    // Reading moves a reader forward, so the signed and unsigned passes over the same bytes need
    // one each.
    swf::BitReader u(span), s(span);
    for (int i = 0; i < widths.size(); ++i) {
        QCOMPARE(static_cast<int>(u.ubits(static_cast<unsigned>(widths[i]))), unsignedValues[i]);
        QCOMPARE(s.sbits(static_cast<unsigned>(widths[i])), signedValues[i]);
    }
    // No row asks for more bits than it supplies, and reading up to the exact end, as the nibbles
    // do, is not an overrun.
    QVERIFY(!u.overrun());
}

void TestSwfFormat::bitReaderStopsAtTheEnd() {
    const uint8_t data[] = {0x01, 0x02, 0x03};
    swf::BitReader r(data);
    // Multi-byte integers are little-endian: 01 02 reads as 0x0201.
    QCOMPARE(r.u16(), uint16_t(0x0201));
    QVERIFY(!r.overrun());
    QCOMPARE(r.u32(), uint32_t(0x03)); // the missing bytes read as zeros
    QVERIFY(r.overrun());
    // Once past the end, a request for a block comes back empty, not padded with zeros as the
    // integers are.
    QCOMPARE(r.bytes(10).size(), size_t(0));
    swf::BitReader s(data);
    // An unterminated string still returns the characters that were there; only the overrun flag
    // tells it from a complete one.
    QCOMPARE(s.string(), std::string("\x01\x02\x03"));
    QVERIFY(s.overrun()); // no terminating NUL
    swf::BitReader b(data);
    // 20 of the 24 bits leave four, so the five-bit read that follows is the first to pass the
    // end.
    b.ubits(20);
    QVERIFY(!b.overrun());
    b.ubits(5);
    QVERIFY(b.overrun());
}

void TestSwfFormat::encodedU32_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("value");
    // The u suffix matters: QtTest checks each value's type against its column, and a plain int
    // does not match uint.
    QTest::newRow("one byte") << QByteArray("\x7f", 1) << 127u;
    // Each byte carries seven bits, lowest group first, and its top bit says another follows: 0x80
    // gives 0, then 0x01 gives 1 << 7 = 128.
    QTest::newRow("two bytes") << QByteArray("\x80\x01", 2) << 128u;
    // Four bytes fill 28 bits and the low four bits of the fifth fill the rest, the longest form a
    // 32-bit value needs.
    QTest::newRow("five bytes") << QByteArray("\xff\xff\xff\xff\x0f", 5) << 0xffffffffu;
}

void TestSwfFormat::encodedU32() {
    QFETCH(QByteArray, bytes);
    QFETCH(uint, value);
    swf::BitReader r(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              static_cast<size_t>(bytes.size())));
    QCOMPARE(r.encodedU32(), value);
}

void TestSwfFormat::matrix_data() {
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("d");
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("ty");
    QTest::newRow("identity") << 1.0 << 0.0 << 0.0 << 1.0 << 0 << 0;
    QTest::newRow("translate negative twips") << 1.0 << 0.0 << 0.0 << 1.0 << -20 << 12345;
    QTest::newRow("scale") << 2.5 << 0.0 << 0.0 << -0.5 << 0 << 0;
    // b and c have opposite signs, so a reader that swaps the two skew terms fails here.
    QTest::newRow("rotate 90") << 0.0 << 1.0 << -1.0 << 0.0 << 100 << 200;
    // 0.0009765625 is 1/1024, or 64/65536, so it is exact in 16.16 fixed point and survives the
    // round trip.
    QTest::newRow("tiny scale") << 0.0009765625 << 0.0 << 0.0 << 0.0009765625 << 1 << -1;
}

void TestSwfFormat::matrix() {
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(double, d);
    QFETCH(int, tx);
    QFETCH(int, ty);
    BitWriter w;
    w.matrix(a, b, c, d, tx, ty);
    w.u8(0xAB); // the next field starts on a byte boundary
    swf::BitReader r(w.bytes);
    swf::Matrix m = swf::readMatrix(r);
    QCOMPARE(m.a, a);
    QCOMPARE(m.b, b);
    QCOMPARE(m.c, c);
    QCOMPARE(m.d, d);
    QCOMPARE(m.tx, double(tx));
    QCOMPARE(m.ty, double(ty));
    // Matrix fields are bit-packed and may end inside a byte. Getting the marker back shows that
    // the reader consumed the whole record and skipped the padding.
    QCOMPARE(r.u8(), uint8_t(0xAB));
}

void TestSwfFormat::colorTransform_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withAlpha");
    QTest::addColumn<QList<int>>("in");
    QTest::addColumn<QList<int>>("out");
    // hasAdd=1 hasMul=1 nbits=10: mul 128 (half) on each channel, add 10.
    BitWriter w;
    w.ubits(1, 1);
    w.ubits(1, 1);
    w.ubits(10, 4);
    for (int i = 0; i < 4; ++i)
        w.sbits(128, 10);
    for (int i = 0; i < 4; ++i)
        w.sbits(10, 10);
    QByteArray half(reinterpret_cast<const char*>(w.bytes.data()), static_cast<qsizetype>(w.bytes.size()));
    // Multipliers are in 256ths, so 128 is 0.5, and the add term comes after: 200 * 0.5 + 10 =
    // 110. Alpha gives 255 * 0.5 + 10 = 137.5, which is expected to drop to 137.
    QTest::newRow("half plus ten, alpha")
        << half << true << QList<int>{200, 100, 0, 255} << QList<int>{110, 60, 10, 137};
    // The same bits without alpha: only three terms each.
    BitWriter v;
    // hasAdd=1 hasMul=0 nbits=9, just wide enough for -255 and 255 in signed form.
    v.ubits(1, 1);
    v.ubits(0, 1);
    v.ubits(9, 4);
    v.sbits(-255, 9);
    v.sbits(255, 9);
    v.sbits(0, 9);
    QByteArray addOnly(reinterpret_cast<const char*>(v.bytes.data()), static_cast<qsizetype>(v.bytes.size()));
    // 200 - 255 clamps to 0 and 100 + 255 clamps to 255. With no alpha terms in the record, the
    // input alpha of 99 passes through unchanged.
    QTest::newRow("add only, clamped")
        << addOnly << false << QList<int>{200, 100, 7, 99} << QList<int>{0, 255, 7, 99};
}

void TestSwfFormat::colorTransform() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withAlpha);
    QFETCH(QList<int>, in);
    QFETCH(QList<int>, out);
    swf::BitReader r(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              static_cast<size_t>(bytes.size())));
    swf::ColorTransform cx = swf::readColorTransform(r, withAlpha);
    QVERIFY(!r.overrun());
    swf::Rgba c = cx.apply(swf::Rgba{uint8_t(in[0]), uint8_t(in[1]), uint8_t(in[2]), uint8_t(in[3])});
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    QCOMPARE((QList<int>{c.r, c.g, c.b, c.a}), out);
}

void TestSwfFormat::colorTransformComposes() {
    // A parent that halves alpha over a child that adds red: the child's
    // transform applies first.
    swf::ColorTransform parent;
    parent.mulA = 0.5f;
    parent.addG = 20;
    swf::ColorTransform child;
    child.addR = 100;
    child.mulG = 0;
    // Green reveals the order: child first gives 200 * 0 + 20 = 20, while parent first would give
    // (200 + 20) * 0 = 0. Red is 150 either way.
    swf::Rgba c = (parent * child).apply(swf::Rgba{50, 200, 0, 200});
    QCOMPARE(int(c.r), 150);
    QCOMPARE(int(c.g), 20);
    QCOMPARE(int(c.a), 100);
}

void TestSwfFormat::header_data() {
    QTest::addColumn<int>("packing");
    QTest::addColumn<int>("rate88");
    QTest::addColumn<double>("fps");
    QTest::newRow("plain, 24 fps") << int(Packing::Plain) << (24 << 8) << 24.0;
    // The rate is 8.8 fixed point: 12 in the high byte and 0x80/256 = 0.5 in the low one.
    QTest::newRow("zlib, 12.5 fps") << int(Packing::Zlib) << ((12 << 8) | 0x80) << 12.5;
    QTest::newRow("lzma, 30 fps") << int(Packing::Lzma) << (30 << 8) << 30.0;
}

void TestSwfFormat::header() {
    QFETCH(int, packing);
    QFETCH(int, rate88);
    QFETCH(double, fps);
    auto bytes = movie({setBackground(1, 2, 3), showFrame(), showFrame()}, 2, 550, 400,
                       static_cast<uint16_t>(rate88), static_cast<Packing>(packing), 10);
    swf::MovieFile file;
    std::string error;
    QVERIFY2(file.open(bytes, &error), error.c_str());
    QCOMPARE(file.header().version, 10);
    // This compares raw enum values, so the writer's Packing and the header's compression type
    // must keep the same numbering.
    QCOMPARE(int(file.header().compression), packing);
    // Sizes are given to the writer in pixels and stored in twips, 20 to a pixel: 550 * 20 = 11000
    // and 400 * 20 = 8000.
    QCOMPARE(file.header().frameSize.xMax, 11000);
    QCOMPARE(file.header().frameSize.yMax, 8000);
    QCOMPARE(double(file.header().frameRate), fps);
    QCOMPARE(int(file.header().frameCount), 2);
    QVERIFY(!file.truncated());
    auto tags = swf::splitTags(file.tagData());
    QCOMPARE(tags.size(), size_t(3));
    QCOMPARE(tags[0].code, uint16_t(9));
    QCOMPARE(tags[2].code, uint16_t(1));
}

void TestSwfFormat::notAMovie_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The right signature with nothing after it, so a match on the first three bytes is not
    // enough.
    QTest::newRow("short") << QByteArray("FWS");
    QTest::newRow("text") << QByteArray("hello, this is not a movie");
    // The explicit length is needed because the data holds NULs, at which a QByteArray built from
    // a plain literal would stop.
    QTest::newRow("zlib garbage") << QByteArray("CWS\x08\xff\x00\x00\x00garbagegarbage", 22);
    QTest::newRow("lzma garbage") << QByteArray("ZWS\x0d\xff\x00\x00\x00\x05\x00\x00\x00\x5d\x00\x00\x10\x00",
                                                17);
}

void TestSwfFormat::notAMovie() {
    QFETCH(QByteArray, bytes);
    swf::Movie m;
    std::string error;
    // Goes through Movie, not MovieFile, so a refusal must also reach the caller as a message and
    // leave the movie unloaded.
    QVERIFY(!m.load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                             static_cast<size_t>(bytes.size())),
                    &error));
    QVERIFY(!error.empty());
    QVERIFY(!m.isLoaded());
}

void TestSwfFormat::inflateStopsAtDeclaredLength_data() {
    QTest::addColumn<int>("packing");
    QTest::newRow("zlib") << int(Packing::Zlib);
    QTest::newRow("lzma") << int(Packing::Lzma);
}

void TestSwfFormat::inflateStopsAtDeclaredLength() {
    QFETCH(int, packing);
    // A body of 20000 shown frames, declared as only the header and 100
    // bytes of tags: no more than that is inflated.
    std::vector<std::vector<uint8_t>> frames(20000, showFrame());
    auto bytes = movie(frames, 20000, 100, 100, 24 << 8, static_cast<Packing>(packing));
    const uint32_t headerBody = 5 + 4; // rect of 100x100 px in 5 bytes (rounded), rate and count
    // The declared length counts the uncompressed file including its first 8 bytes: 8 + 9 + 100 =
    // 117.
    const uint32_t declared = 8 + headerBody + 100;
    // Bytes 4 to 7 hold the length, little-endian. They stay uncompressed in each packing, so they
    // can be changed after the body is packed.
    bytes[4] = declared & 0xff;
    bytes[5] = (declared >> 8) & 0xff;
    bytes[6] = 0;
    bytes[7] = 0;
    swf::MovieFile file;
    QVERIFY(file.open(bytes));
    // The upper bound fails if the declared length is ignored, the lower one if inflation stops
    // early. It is a range because headerBody is only approximate.
    QVERIFY(file.tagData().size() <= 100);
    QVERIFY(file.tagData().size() >= 90);
    QCOMPARE(swf::MovieFile::kMaxBytes, size_t(64) * 1024 * 1024);
}

void TestSwfFormat::truncatedMoviesLoadWhatIsThere() {
    ShapeWriter s;
    int red = s.addFill(255, 0, 0);
    s.change(-1, red, -1, true, 0, 0);
    // The offsets are relative to the current point, so the four edges close a square 400 twips
    // wide.
    s.lineTo(400, 0);
    s.lineTo(0, 400);
    s.lineTo(-400, 0);
    s.lineTo(0, -400);
    auto full = movie(
        {s.define(1, 0, 400, 0, 400), placeObject2(1, 1, false), showFrame(), removeObject2(1), showFrame()},
        2, 100, 100, 24 << 8, Packing::Zlib);
    // Tries each proper prefix of the file, from empty to one byte short. A refusal to load is
    // acceptable; a crash or a wrongly complete movie is not.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<long>(cut));
        swf::Movie m;
        if (!m.load(part)) continue;
        // Not marked as cut short only when the whole body inflated (the
        // missing bytes were zlib's trailer).
        if (!m.truncated()) QCOMPARE(m.root()->children().size(), size_t(1));
        // Three steps on a two-frame movie go past the removal and the last frame, so playback
        // also runs over whatever tags survived the cut.
        for (int i = 0; i < 3; ++i)
            m.advance();
    }
    swf::Movie m;
    QVERIFY(m.load(full));
    QVERIFY(!m.truncated());
    QCOMPARE(m.root()->children().size(), size_t(1));
}

void TestSwfFormat::tagFraming() {
    // A long-form header on a short body, a tag running past the end, and
    // tags after End that are never read.
    std::vector<uint8_t> data;
    // The last argument forces the long header, which three bytes would not need. The reader has
    // to accept it and still find the next tag.
    auto a = tag(9, {1, 2, 3}, true);
    data.insert(data.end(), a.begin(), a.end());
    auto b = tag(1, {});
    data.insert(data.end(), b.begin(), b.end());
    // 50 bytes fit the short two-byte header, so keeping 20 bytes of the tag leaves 20 - 2 = 18 of
    // body. The cut tag is reported with those, not dropped.
    auto cut = tag(2, std::vector<uint8_t>(50, 7));
    data.insert(data.end(), cut.begin(), cut.begin() + 20);
    auto tags = swf::splitTags(data);
    QCOMPARE(tags.size(), size_t(3));
    QCOMPARE(tags[0].code, uint16_t(9));
    QCOMPARE(tags[0].body.size(), size_t(3));
    QCOMPARE(tags[2].code, uint16_t(2));
    QCOMPARE(tags[2].body.size(), size_t(18));

    std::vector<uint8_t> ended = tag(1, {});
    auto end = tag(0, {});
    ended.insert(ended.end(), end.begin(), end.end());
    // A ShowFrame after End. The count of one shows that it is ignored and that End itself is not
    // listed.
    ended.insert(ended.end(), b.begin(), b.end());
    QCOMPARE(swf::splitTags(ended).size(), size_t(1));
}

void TestSwfFormat::placeObjectFields() {
    auto t = placeObject2(7, 3, false, true, -40, 60, 1234, 9, 2.0);
    auto tags = swf::splitTags(t);
    QCOMPARE(tags.size(), size_t(1));
    swf::PlaceObject p = swf::parsePlaceObject(tags[0].code, tags[0].body);
    QCOMPARE(p.depth, uint16_t(7));
    QVERIFY(!p.move);
    QCOMPARE(*p.characterId, uint16_t(3));
    QCOMPARE(p.matrix->a, 2.0);
    QCOMPARE(p.matrix->tx, -40.0);
    QCOMPARE(p.matrix->ty, 60.0);
    QCOMPARE(*p.ratio, uint16_t(1234));
    QCOMPARE(*p.clipDepth, uint16_t(9));
    // Fields the tag does not carry stay unset, so a caller can tell absent from a default value.
    QVERIFY(!p.colorTransform);
    QVERIFY(!p.name);
}

void TestSwfFormat::lineStyle2_data() {
    QTest::addColumn<int>("startCap");
    QTest::addColumn<int>("join");
    QTest::addColumn<bool>("hasFill");
    QTest::addColumn<bool>("noHScale");
    QTest::addColumn<int>("endCap");
    QTest::newRow("round, solid") << 0 << 0 << false << false << 0;
    QTest::newRow("flat start, miter, square end") << 1 << 2 << false << true << 2;
    QTest::newRow("bevel, filled with a gradient") << 2 << 1 << true << false << 1;
}

void TestSwfFormat::lineStyle2() {
    QFETCH(int, startCap);
    QFETCH(int, join);
    QFETCH(bool, hasFill);
    QFETCH(bool, noHScale);
    QFETCH(int, endCap);
    // DefineShape4 with no fills and one LINESTYLE2, then one edge.
    BitWriter w;
    w.u16(9);
    w.rect(0, 100, 0, 100);
    // The edge bounds differ from the shape bounds before them, so the xMin check below shows
    // which rectangle was stored where.
    w.rect(10, 90, 10, 90);
    w.u8(0x04); // uses the non-zero winding rule
    w.u8(0);
    w.u8(1);
    w.u16(60);
    // The flags from here to the end cap add up to 16 bits, so the fields after them start on a
    // byte boundary.
    w.ubits(static_cast<uint32_t>(startCap), 2);
    w.ubits(static_cast<uint32_t>(join), 2);
    w.ubits(hasFill, 1);
    w.ubits(noHScale, 1);
    w.ubits(0, 1);
    w.ubits(0, 1);
    w.ubits(0, 5);
    w.ubits(1, 1); // no close
    w.ubits(static_cast<uint32_t>(endCap), 2);
    // The miter limit, 8.8 fixed point, is present only for join 2. A reader that expects it for
    // other joins would take the color or fill bytes for it.
    if (join == 2) w.u16(0x0280); // miter limit 2.5
    // With hasFill set, a whole fill style takes the place of the four RGBA bytes.
    if (hasFill) {
        w.u8(0x10);
        w.matrix(1, 0, 0, 1, 0, 0);
        w.u8(2);
        for (uint8_t b : {0, 255, 0, 0, 255, 255, 0, 255, 0, 255}) // red at 0, green at 255
            w.u8(b);
    } else {
        for (uint8_t b : {0x80, 0x40, 0x20, 0x10})
            w.u8(b);
    }
    // Index widths for the records: no bits for fills, as there are none, and one bit for the line
    // style.
    w.ubits(0, 4);
    w.ubits(1, 4);
    w.ubits(0, 1);
    // A style change record that sets a line style (0x08) and moves the pen (0x01). The move is
    // written first, then the style index.
    w.ubits(0x08 | 0x01, 5);
    w.ubits(2, 5);
    w.sbits(0, 2);
    w.sbits(0, 2);
    w.ubits(1, 1);
    w.ubits(1, 1);
    w.ubits(1, 1);
    // Edge widths are stored less 2, so 6 means 8-bit deltas, enough for 100 in signed form.
    w.ubits(8 - 2, 4);
    w.ubits(1, 1);
    w.sbits(100, 8);
    w.sbits(0, 8);
    // Six zero bits end the records: a non-edge record with no flags set. It is not counted among
    // the two records expected below.
    w.ubits(0, 6);
    swf::Shape shape = swf::parseShape(83, w.bytes);
    QCOMPARE(shape.version, 4);
    QVERIFY(shape.nonZeroWinding);
    QCOMPARE(shape.edgeBounds.xMin, 10);
    QCOMPARE(shape.styles.lines.size(), size_t(1));
    const swf::LineStyle& l = shape.styles.lines[0];
    QCOMPARE(int(l.width), 60);
    QCOMPARE(int(l.startCap), startCap);
    QCOMPARE(int(l.join), join);
    QCOMPARE(int(l.endCap), endCap);
    QCOMPARE(l.noHScale, noHScale);
    QVERIFY(l.noClose);
    QCOMPARE(l.hasFill, hasFill);
    if (join == 2) QCOMPARE(l.miterLimit, 2.5f);
    if (hasFill) {
        QCOMPARE(int(l.fill.kind), 0x10);
        QCOMPARE(l.fill.gradient.stops.size(), size_t(2));
        QCOMPARE(int(l.fill.gradient.stops[1].color.b), 0);
        QCOMPARE(int(l.fill.gradient.stops[1].color.g), 0xff);
    } else {
        QCOMPARE(int(l.color.r), 0x80);
        QCOMPARE(int(l.color.a), 0x10);
    }
    // The records after the styles are still found.
    QCOMPARE(shape.records.size(), size_t(2));
    // A misjudged style length would shift each bit after it, and this coordinate would come out
    // wrong.
    QCOMPARE(shape.records[1].x, 100.0);
}

// ImportAssets and ImportAssets2 (two reserved bytes after the address);
// a body cut anywhere keeps the assets read whole before the cut.
void TestSwfFormat::importAssets_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("cut"); // bytes dropped from the end
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("assets");
    const QStringList both{"5 outer", "6 inner"};
    QTest::newRow("ImportAssets") << 57 << 0 << "lib.swf" << both;
    QTest::newRow("ImportAssets2") << 71 << 0 << "lib.swf" << both;
    // Dropping one byte removes only the NUL after "inner", yet the whole asset is left out, since
    // its name may be incomplete.
    QTest::newRow("last name unterminated") << 57 << 1 << "lib.swf" << QStringList{"5 outer"};
    // The body is 28 bytes, and the last 8 are the second id (2) and "inner" with its NUL (6), so
    // it ends right after the first asset.
    QTest::newRow("cut inside the second id") << 71 << 8 << "lib.swf" << QStringList{"5 outer"};
    // 26 - 17 = 9 bytes: the address with its NUL takes 8, leaving half of the count.
    QTest::newRow("cut inside the count") << 57 << 17 << "lib.swf" << QStringList{};
    // 28 - 26 = 2 bytes. Unlike an asset name, a cut address is kept as far as it goes.
    QTest::newRow("cut inside the address") << 71 << 26 << "li" << QStringList{};
}

void TestSwfFormat::importAssets() {
    QFETCH(int, code);
    QFETCH(int, cut);
    QFETCH(QString, url);
    QFETCH(QStringList, assets);
    BitWriter w;
    w.string("lib.swf");
    if (code == 71) {
        w.u8(1);
        w.u8(0);
    }
    w.u16(2);
    w.u16(5);
    w.string("outer");
    w.u16(6);
    w.string("inner");
    std::vector<uint8_t> body = w.bytes;
    body.resize(body.size() - static_cast<size_t>(cut));
    // The body does not say which layout it has; the tag code alone decides whether the two
    // reserved bytes are skipped.
    const swf::ImportAssets imp = swf::parseImportAssets(static_cast<uint16_t>(code), body);
    QCOMPARE(QString::fromStdString(imp.url), url);
    QStringList got;
    for (const auto& a : imp.assets)
        got << QString("%1 %2").arg(a.id).arg(QString::fromStdString(a.name));
    QCOMPARE(got, assets);
}

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSwfFormat)
#include "TestSwfFormat.moc"
