// Video: the FLV reader, Flash Player's colour conversion, and embedded
// video frames shown by frame number with seeking from key frames.
#include "SwfWriter.h"

#include "swf/player/Movie.h"
#include "swf/video/FlvReader.h"
#include "swf/video/VideoDecoder.h"
#include "swf/video/VideoLibrary.h"
#include "swf/video/YuvConversion.h"

#include <QFile>
#include <QtTest>

using namespace swf::video;

class TestVideo : public QObject {
    Q_OBJECT

private slots:
    void flvTags();
    void flvCutShort_data();
    void flvCutShort();
    void flvCodecHeaders();
    void yuvPixels_data();
    void yuvPixels();
    void chromaPerBlock();
    void alphaLimitsColours();
    void embeddedFramesSeek();
    void screenVideoDecodes_data();
    void screenVideoDecodes();
    void h264WithItsConfiguration();
    void garbageFramesDecodeToNothing();
};

namespace {

std::vector<uint8_t> fixture(const char* name) {
    QFile f(QString::fromLocal8Bit(qgetenv("TOVALIN_VIDEO_FIXTURES")) + "/" + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

// An FLV file: header, then tags of (type, time, body).
struct FlvTag {
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> body;
};

std::vector<uint8_t> flv(const std::vector<FlvTag>& tags) {
    std::vector<uint8_t> out = {'F', 'L', 'V', 1, 0x05, 0, 0, 0, 9, 0, 0, 0, 0};
    for (const FlvTag& t : tags) {
        const size_t n = t.body.size();
        const uint8_t head[11] = {t.type,
                                  uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n),
                                  uint8_t(t.time >> 16), uint8_t(t.time >> 8), uint8_t(t.time), uint8_t(t.time >> 24),
                                  0, 0, 0};
        out.insert(out.end(), head, head + 11);
        out.insert(out.end(), t.body.begin(), t.body.end());
        const size_t whole = n + 11;
        const uint8_t size[4] = {uint8_t(whole >> 24), uint8_t(whole >> 16), uint8_t(whole >> 8), uint8_t(whole)};
        out.insert(out.end(), size, size + 4);
    }
    return out;
}

int grey(const QImage& image) {
    return qGreen(image.pixel(image.width() / 2, image.height() / 2));
}

} // namespace

void TestVideo::flvTags() {
    const auto bytes = fixture("grey-steps.flv");
    QVERIFY(!bytes.empty());
    const auto file = readFlv(bytes);
    QVERIFY(file);
    QVERIFY(file->hasVideo);
    QVERIFY(!file->truncated);
    QCOMPARE(file->scriptTags, 1); // onMetaData
    QCOMPARE(file->video.size(), size_t(8));
    for (size_t i = 0; i < file->video.size(); ++i) {
        const FlvVideoTag& t = file->video[i];
        QCOMPARE(t.codec, Codec::SorensonH263);
        QCOMPARE(t.timeMs, uint32_t(i * 100));
        QCOMPARE(t.key, i % 4 == 0);
        // The picture's own header says the same.
        QCOMPARE(isKeyFrame(t.codec, t.data), t.key);
    }
    QVERIFY(!readFlv(std::vector<uint8_t>{'F', 'W', 'S', 8, 0, 0, 0, 0, 0}));
    QVERIFY(!readFlv(std::vector<uint8_t>{'F', 'L', 'V'}));
}

void TestVideo::flvCutShort_data() {
    QTest::addColumn<int>("cut"); // bytes taken off the end
    QTest::addColumn<int>("pictures");
    // The last tag is 6 bytes of body: 11 + 6 + 4 bytes in all.
    QTest::newRow("size after the last tag") << 4 << 2;
    QTest::newRow("inside the last body") << 7 << 1;
    QTest::newRow("inside the last header") << 19 << 1;
}

void TestVideo::flvCutShort() {
    QFETCH(int, cut);
    QFETCH(int, pictures);
    auto bytes = flv({{9, 0, {0x12, 1, 2, 3}}, {9, 40, {0x22, 4, 5, 6, 7, 8}}});
    bytes.resize(bytes.size() - static_cast<size_t>(cut));
    const auto file = readFlv(bytes);
    QVERIFY(file);
    QCOMPARE(int(file->video.size()), pictures);
    QCOMPARE(file->truncated, pictures < 2);
    QCOMPARE(file->video[0].data, (std::vector<uint8_t>{1, 2, 3}));
}

void TestVideo::flvCodecHeaders() {
    const auto file = readFlv(flv({
        {8, 0, {0x2f, 0, 0}},                          // audio
        {9, 0, {0x14, 0x00, 0xaa, 0xbb}},              // VP6 key, size adjustment byte
        {9, 33, {0x25, 0x00, 0, 0, 1, 0xcc}},          // VP6 with alpha, inter
        {9, 0, {0x17, 0, 0, 0, 0, 1, 0x64, 0x00}},     // H.264 configuration
        {9, 0x01000010, {0x17, 1, 0, 0, 0, 0x65, 9}}, // H.264 picture, time past 24 bits
        {9, 70, {0x52, 0}},                            // a command frame
    }));
    QVERIFY(file);
    QCOMPARE(file->audioTags, 1);
    QCOMPARE(file->video.size(), size_t(3));
    QCOMPARE(file->video[0].codec, Codec::Vp6);
    QVERIFY(file->video[0].key);
    QCOMPARE(file->video[0].data, (std::vector<uint8_t>{0xaa, 0xbb}));
    QCOMPARE(file->video[1].codec, Codec::Vp6Alpha);
    QVERIFY(!file->video[1].key);
    QCOMPARE(file->video[1].data, (std::vector<uint8_t>{0, 0, 1, 0xcc}));
    QCOMPARE(file->avcConfig, (std::vector<uint8_t>{1, 0x64, 0x00}));
    QCOMPARE(file->video[2].data, (std::vector<uint8_t>{0x65, 9}));
    QCOMPARE(file->video[2].timeMs, uint32_t(0x01000010));
    QCOMPARE(file->lastTimeMs, uint32_t(70));
}

void TestVideo::yuvPixels_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    QTest::addColumn<QColor>("rgb");
    QTest::newRow("limited black") << 16 << 128 << 128 << QColor(0, 0, 0);
    QTest::newRow("limited white") << 235 << 128 << 128 << QColor(255, 255, 255);
    QTest::newRow("below black clamps") << 0 << 128 << 128 << QColor(0, 0, 0);
    QTest::newRow("mid grey") << 126 << 128 << 128 << QColor(128, 128, 128);
    QTest::newRow("BT.601 red") << 81 << 90 << 240 << QColor(254, 0, 0);
    QTest::newRow("BT.601 green") << 145 << 54 << 34 << QColor(0, 255, 1);
    QTest::newRow("BT.601 blue") << 41 << 240 << 110 << QColor(0, 0, 255);
}

void TestVideo::yuvPixels() {
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    QFETCH(QColor, rgb);
    QCOMPARE(QColor(yuvToRgb(y, u, v)), rgb);
}

void TestVideo::chromaPerBlock() {
    // 4x2 luma, 2x1 chroma: red-ish on the left sample, blue-ish on the right.
    const uint8_t y[8] = {126, 126, 126, 126, 126, 126, 126, 126};
    const uint8_t u[2] = {128, 228};
    const uint8_t v[2] = {228, 128};
    YuvPlanes p;
    p.width = 4;
    p.height = 2;
    p.y = y;
    p.u = u;
    p.v = v;
    p.yStride = 4;
    p.uStride = p.vStride = 2;
    const QImage image = yuv420ToImage(p);
    QCOMPARE(image.size(), QSize(4, 2));
    // Each 2x2 block has its own sample, with no blending across the edge.
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(QColor(image.pixel(1, row)), QColor(yuvToRgb(126, 128, 228)));
        QCOMPARE(QColor(image.pixel(2, row)), QColor(yuvToRgb(126, 228, 128)));
    }
    // An odd width gives the last column the last sample.
    const uint8_t y3[3] = {235, 235, 235};
    p.width = 3;
    p.height = 1;
    p.y = y3;
    QCOMPARE(QColor(yuv420ToImage(p).pixel(2, 0)), QColor(yuvToRgb(235, 228, 128)));
}

void TestVideo::alphaLimitsColours() {
    // White and grey over an alpha plane: colours count as premultiplied,
    // so none exceeds the alpha.
    const uint8_t y[4] = {235, 235, 126, 126};
    const uint8_t c[1] = {128};
    const uint8_t a[4] = {255, 128, 0, 200};
    YuvPlanes p;
    p.width = p.height = 2;
    p.y = y;
    p.u = p.v = c;
    p.a = a;
    p.yStride = p.aStride = 2;
    p.uStride = p.vStride = 1;
    const QImage image = yuv420ToImage(p);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(image.pixel(0, 0), qRgba(255, 255, 255, 255));
    const auto* row0 = reinterpret_cast<const QRgb*>(image.constScanLine(0));
    const auto* row1 = reinterpret_cast<const QRgb*>(image.constScanLine(1));
    QCOMPARE(row0[1], qRgba(128, 128, 128, 128));
    QCOMPARE(row1[0], qRgba(0, 0, 0, 0));
    QCOMPARE(row1[1], qRgba(128, 128, 128, 200));
}

void TestVideo::embeddedFramesSeek() {
    // The fixture's eight pictures as a movie's video stream: greys 40, 60,
    // ... 180 (RGB), key frames at 0 and 4.
    const auto file = readFlv(fixture("grey-steps.flv"));
    QVERIFY(file && file->video.size() == 8);
    using namespace swftest;
    BitWriter def;
    def.u16(7);  // id
    def.u16(8);  // frames
    def.u16(32); // width
    def.u16(24);
    def.u8(0);
    def.u8(2); // Sorenson H.263
    std::vector<std::vector<uint8_t>> tags = {tag(60, def.bytes)};
    // Written out of order: the frame number decides.
    for (int i : {1, 0, 2, 3, 5, 4, 7, 6}) {
        BitWriter f;
        f.u16(7);
        f.u16(static_cast<uint16_t>(i));
        f.append(file->video[static_cast<size_t>(i)].data);
        tags.push_back(tag(61, f.bytes));
    }
    tags.push_back(tag(1, {}));
    swf::Movie movie;
    const auto bytes = swftest::movie(tags, 1);
    QVERIFY(movie.load(bytes));
    VideoLibrary videos;
    videos.setMovie(&movie);
    auto expected = [](int frame) { return 40 + 20 * frame; };
    // Forwards, back across a key frame, forwards past one, back inside a group.
    for (int frame : {0, 1, 2, 6, 3, 7, 5, 4, 1}) {
        const QImage picture = videos.frame(7, frame);
        QCOMPARE(picture.size(), QSize(32, 24));
        QVERIFY2(std::abs(grey(picture) - expected(frame)) <= 3,
                 qPrintable(QString("frame %1: %2, not %3").arg(frame).arg(grey(picture)).arg(expected(frame))));
    }
    // Past the last picture the last one stays; unknown streams show nothing.
    QVERIFY(std::abs(grey(videos.frame(7, 200)) - expected(7)) <= 3);
    QVERIFY(videos.frame(8, 0).isNull());
}

void TestVideo::screenVideoDecodes_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("codec");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("screen video") << "flashsv.flv" << int(Codec::ScreenVideo) << QColor(0xc8, 0x64, 0x32);
    // This file keeps its colours in 15 bits.
    QTest::newRow("screen video 2") << "flashsv2.flv" << int(Codec::ScreenVideo2) << QColor(0xce, 0x63, 0x31);
}

void TestVideo::screenVideoDecodes() {
    // Two pictures of a solid 32x24 colour (0xc86432), the second an update
    // with no changed block: both show the colour.
    QFETCH(QString, file);
    QFETCH(int, codec);
    QFETCH(QColor, colour);
    const auto flvFile = readFlv(fixture(file.toLatin1().constData()));
    QVERIFY(flvFile && flvFile->video.size() == 2);
    QCOMPARE(int(flvFile->video[0].codec), codec);
    VideoDecoder decoder(static_cast<Codec>(codec));
    for (const FlvVideoTag& tag : flvFile->video) {
        const QImage picture = decoder.decode(tag.data);
        QCOMPARE(picture.size(), QSize(32, 24));
        QCOMPARE(QColor(picture.pixel(5, 20)), colour);
    }
}

void TestVideo::h264WithItsConfiguration() {
    // Three pictures of a solid colour (0x3264c8), baseline profile: each
    // shows as its packet comes, not a picture late.
    const auto flvFile = readFlv(fixture("h264.flv"));
    QVERIFY(flvFile);
    QVERIFY(!flvFile->avcConfig.empty());
    QCOMPARE(flvFile->video.size(), size_t(3));
    VideoDecoder decoder(Codec::H264, flvFile->avcConfig);
    for (const FlvVideoTag& tag : flvFile->video) {
        const QColor c = decoder.decode(tag.data).pixel(16, 12);
        QVERIFY2(std::abs(c.red() - 0x32) <= 3 && std::abs(c.green() - 0x64) <= 3 && std::abs(c.blue() - 0xc8) <= 3,
                 qPrintable(c.name()));
    }
}

void TestVideo::garbageFramesDecodeToNothing() {
    for (Codec codec : {Codec::SorensonH263, Codec::ScreenVideo, Codec::Vp6, Codec::Vp6Alpha, Codec::ScreenVideo2,
                        Codec::H264}) {
        VideoDecoder decoder(codec);
        QVERIFY(decoder.isValid());
        std::vector<uint8_t> junk(300);
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<uint8_t>(i * 37 + 11);
        for (int round = 0; round < 3; ++round)
            (void)decoder.decode(junk);
        QVERIFY(decoder.decode({}).isNull());
    }
    QVERIFY(!VideoDecoder(Codec::None).isValid());
}

QTEST_GUILESS_MAIN(TestVideo)
#include "TestVideo.moc"
