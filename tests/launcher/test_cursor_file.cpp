// Cursor files read from memory: CUR and ANI decode, malformed ones refused.
#include "AnimatedPointer.h"
#include "CursorFile.h"
#include "CursorWriter.h"

#include <QGuiApplication>
#include <QTest>

using namespace cursorfile;

namespace {

// Appends the low 16 bits with the low byte first, as these file formats store numbers: 0x1234
// becomes 34 12. Higher bits are dropped.
void put16(QByteArray& out, uint32_t v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}
// Low half first, so 40 becomes 28 00 00 00.
void put32(QByteArray& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A 2 x 2 cursor of 1 bit: row 0 black/white, row 1 transparent/black.
QByteArray tinyMonochromeCur(int hotX, int hotY) {
    // The bitmap is built first because the directory in front of it states its size: 40 bytes of
    // header, 8 of palette and 16 of rows make 64, and the whole file 86. refusesMalformed_data
    // changes single bytes at fixed places, so this layout must not shift.
    QByteArray dib;
    put32(dib, 40);
    put32(dib, 2);
    // Twice the picture's height, since the colour rows and the mask rows are stacked in one
    // bitmap.
    put32(dib, 4);
    put16(dib, 1);
    put16(dib, 1);
    // Six zero fields bring the header from 16 bytes to the 40 it states.
    for (int i = 0; i < 6; ++i)
        put32(dib, 0);
    put32(dib, 0x00000000); // colour 0: black
    put32(dib, 0x00ffffff); // colour 1: white
    // Colour rows, bottom-up, padded to four bytes: row 1 = 0 0, row 0 = 0 1.
    dib.append(QByteArray("\x00\x00\x00\x00", 4));
    // The leftmost pixel is the highest bit: 0x40 is 01 in the top two bits, colour 0 and then
    // colour 1.
    dib.append(QByteArray("\x40\x00\x00\x00", 4));
    // Mask rows, bottom-up: row 1 = 1 0 (left transparent), row 0 = 0 0.
    dib.append(QByteArray("\x80\x00\x00\x00", 4));
    dib.append(QByteArray("\x00\x00\x00\x00", 4));
    QByteArray out;
    // The file header: reserved, type 2 for a cursor, one entry.
    put16(out, 0);
    put16(out, 2);
    put16(out, 1);
    // Width and height in a byte each; here the height is the real 2, not the doubled one.
    out.append(char(2));
    out.append(char(2));
    out.append(char(2));
    out.append('\0');
    // In a cursor's directory entry these two fields hold the hot spot.
    put16(out, uint32_t(hotX));
    put16(out, uint32_t(hotY));
    put32(out, uint32_t(dib.size()));
    // Where the bitmap starts: 6 bytes of file header and 16 of directory entry.
    put32(out, 22);
    return out + dib;
}

QImage solid(QColor colour) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    image.setPixel(31, 31, 0); // one transparent corner
    return image;
}

// One RIFF chunk: id, size, data. Odd data gets a zero byte after it that the size does not count,
// so 5 bytes are stored as 6 under a size of 5.
QByteArray chunk(const char* id, const QByteArray& data) {
    QByteArray out(id, 4);
    put32(out, uint32_t(data.size()));
    return out + data + (data.size() & 1 ? QByteArray(1, '\0') : QByteArray());
}

// An ANI written by hand: 2 frames, 3 steps, sequence 1 0 1.
QByteArray handMadeAni(uint32_t flags = 3, uint32_t frames = 2, QList<uint32_t> sequence = {1, 0, 1}) {
    // The nine fields of the header make the 36 bytes stated by the first. Flag 1 says the frames
    // are icons or cursors, flag 2 that a sequence is present.
    QByteArray header;
    for (uint32_t v : {36u, frames, uint32_t(sequence.size()), 0u, 0u, 0u, 0u, 10u, flags})
        put32(header, v);
    // Three durations in jiffies, sixtieths of a second: 100, 200 and 1000 ms.
    QByteArray rate, seq;
    for (uint32_t jiffies : {6u, 12u, 60u})
        put32(rate, jiffies);
    for (uint32_t s : sequence)
        put32(seq, s);
    // Two cursors go in whatever the frames argument says, which lets a caller claim more frames
    // than there are. Their hot spots differ so that a test can tell them apart.
    QByteArray list("fram");
    list += chunk("icon", tinyMonochromeCur(0, 0));
    list += chunk("icon", tinyMonochromeCur(1, 1));
    QByteArray body("ACON");
    // A LIST of another kind comes first, so the reader must look at the list's type and not take
    // the first LIST for the frames.
    body += chunk("LIST", QByteArray("INFO") + chunk("INAM", "dragon\0"));
    body += chunk("anih", header) + chunk("rate", rate) + chunk("seq ", seq) + chunk("LIST", list);
    return chunk("RIFF", body);
}

} // namespace

// Input is made in memory, by hand or by the writer in pictures, so that reading is tested both
// against the raw layout and against the project's own output.
class TestCursorFile : public QObject {
    Q_OBJECT
private slots:
    void readsMonochromeCursor();
    void readsWrittenCursorWithAlpha();
    void readsAnimatedCursor();
    void animatedWithoutSequencePlaysFramesInOrder();
    void refusesMalformed_data();
    void refusesMalformed();
    void survivesEveryCut();
    void pointerInstallsAndRestores();
};

void TestCursorFile::readsMonochromeCursor() {
    QString error;
    const auto cursor = readCursor(tinyMonochromeCur(1, 0), &error);
    QVERIFY2(cursor, qPrintable(error));
    QCOMPARE(cursor->image.size(), QSize(2, 2));
    QCOMPARE(cursor->hotSpot, QPoint(1, 0));
    // A common format lets the pixels be compared whatever format the reader returns.
    const QImage image = cursor->image.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(1, 0), qRgb(255, 255, 255));
    // Only the alpha is compared, as the colour of a transparent pixel does not show.
    QCOMPARE(qAlpha(image.pixel(0, 1)), 0);
    QCOMPARE(image.pixel(1, 1), qRgb(0, 0, 0));
}

void TestCursorFile::readsWrittenCursorWithAlpha() {
    const auto cursor = readCursor(pictures::writeCur(solid(QColor(10, 200, 30, 128)), {3, 4}));
    QVERIFY(cursor);
    QCOMPARE(cursor->hotSpot, QPoint(3, 4));
    const QImage image = cursor->image.convertToFormat(QImage::Format_ARGB32);
    // Half transparency must survive writing and reading; a plain one-bit mask could give only 0
    // or 255.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 128);
    QCOMPARE(qAlpha(image.pixel(31, 31)), 0);
}

// Steps follow the sequence 1 0 1 while the frames keep the order of the file. The same frame can
// thus be shown twice with different durations.
void TestCursorFile::readsAnimatedCursor() {
    QString error;
    const auto animation = readCursorFile(handMadeAni(), &error);
    QVERIFY2(animation, qPrintable(error));
    QCOMPARE(animation->frames.size(), size_t(2));
    QCOMPARE(animation->frames[1].hotSpot, QPoint(1, 1));
    QCOMPARE(animation->steps.size(), size_t(3));
    QCOMPARE(animation->steps[0].frame, 1);
    QCOMPARE(animation->steps[1].frame, 0);
    QCOMPARE(animation->steps[0].durationMs, 100); // 6 jiffies
    QCOMPARE(animation->steps[2].durationMs, 1000);
    QVERIFY(animation->isAnimated());
}

void TestCursorFile::animatedWithoutSequencePlaysFramesInOrder() {
    const QByteArray bytes =
        pictures::writeAni({solid(Qt::red), solid(Qt::green), solid(Qt::blue)}, {1, 1}, {5, 5, 5});
    const auto animation = readCursorFile(bytes);
    QVERIFY(animation);
    QCOMPARE(animation->steps.size(), size_t(3));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(animation->steps[size_t(i)].frame, i);
    // The sequence chunk is in the file but its flag is off, so it must be ignored: two steps in
    // frame order instead of the three it names.
    const auto unsequenced = readCursorFile(handMadeAni(1, 2, {1, 0, 1}));
    QVERIFY(unsequenced);
    QCOMPARE(unsequenced->steps.size(), size_t(2));
    QCOMPARE(unsequenced->steps[0].frame, 0);
}

// Each damaged cursor starts from a good one with a single byte changed, so that only the named
// fault can cause the refusal.
void TestCursorFile::refusesMalformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A row of 127 one-bit pixels takes 16 bytes once padded, while the file holds 4 for each row.
    QByteArray badSize = tinyMonochromeCur(0, 0);
    badSize[22 + 4] = char(0x7f); // width 127 but the rows are for 2
    // Changes the low byte of the bitmap's offset, from 22 to 255, past the end of an 86-byte
    // file.
    QByteArray farOffset = tinyMonochromeCur(0, 0);
    farOffset[18] = char(0xff);
    // The type becomes 3, neither 1 for an icon nor 2 for a cursor.
    QByteArray icoLie = tinyMonochromeCur(0, 0);
    icoLie[2] = 3;
    QByteArray depth = tinyMonochromeCur(0, 0);
    depth[22 + 14] = 3;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("neither icon nor cursor") << icoLie;
    // The length is given because the literal holds zero bytes, at the first of which it would
    // otherwise end.
    QTest::newRow("no entries") << QByteArray("\0\0\2\0\0\0", 6);
    QTest::newRow("image past the end") << farOffset;
    QTest::newRow("rows too short for the width") << badSize;
    QTest::newRow("3-bit depth") << depth;
    QTest::newRow("RIFF of another form")
        << chunk("RIFF", QByteArray("WAVE") + chunk("fmt ", QByteArray(16, '\0')));
    QTest::newRow("ANI without header") << chunk("RIFF", QByteArray("ACON"));
    // Flag 2 alone: the sequence is there, but the frames are not declared to be icons.
    QTest::newRow("raw-bitmap frames") << handMadeAni(2);
    QTest::newRow("more frames than icons") << handMadeAni(3, 3);
    QTest::newRow("no frames") << handMadeAni(3, 0);
    // Step 5 is out of range, as two frames allow only 0 and 1.
    QTest::newRow("sequence names a missing frame") << handMadeAni(3, 2, {0, 5, 1});
}

// A refusal must also give a reason, not just an empty result.
void TestCursorFile::refusesMalformed() {
    QFETCH(QByteArray, bytes);
    QString error;
    QVERIFY(!readCursorFile(bytes, &error));
    QVERIFY(!error.isEmpty());
}

// Reads the file cut at each length from 0 to one byte short. A cut may be refused or accepted,
// but must not crash the reader, and what is accepted must have a frame to show.
void TestCursorFile::survivesEveryCut() {
    const QByteArray whole = handMadeAni();
    for (qsizetype n = 0; n < whole.size(); ++n) {
        const auto animation = readCursorFile(whole.first(n));
        if (animation) // a cut inside trailing padding may still be whole
            QVERIFY(!animation->frames.empty());
    }
}

void TestCursorFile::pointerInstallsAndRestores() {
    AnimatedPointer pointer;
    // Bytes that are no cursor are refused and leave the application's cursor as it was.
    QVERIFY(!pointer.install("no cursor"));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(pointer.install(pictures::writeAni({solid(Qt::red), solid(Qt::green)}, {2, 3}, {1, 1})));
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->hotSpot(), QPoint(2, 3));
    // Waits in the event loop, which the pointer's stepping needs; a plain check would come before
    // the first step.
    QTRY_VERIFY(pointer.stepIndex() == 1); // the pointer moves on by itself
    pointer.restore();
    QVERIFY(!QGuiApplication::overrideCursor());
    pointer.restore(); // restoring twice is harmless
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Override cursors belong to a GUI application, so the version without one would not do.
QTEST_MAIN(TestCursorFile)
#include "test_cursor_file.moc"
