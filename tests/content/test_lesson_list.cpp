/*
 * Feeds byte strings to parseLessonList and checks how the text splits into lines and how a line
 * divides into a resource name and a caption. Each table-driven test takes its rows from the
 * function with the same name plus _data, which Qt Test calls first, and fetches the columns by
 * name. Raw lines and names are compared as bytes, while text and captions are compared as decoded
 * Unicode. The tests share no state.
 */
#include "LessonList.h"
#include "PeFixtures.h"

#include <QtTest>

using content::parseLessonList;

class TestLessonList : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void nameAndCaption_data();
    void nameAndCaption();
    void gbkOnlyCharacters();
    void nameFromDisplayedLine();
};

void TestLessonList::lines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("expected");
    using L = QList<QByteArray>;
    QTest::newRow("CR LF") << QByteArray("a,1\r\nb,2\r\nc,3") << L{"a,1", "b,2", "c,3"};
    QTest::newRow("LF only") << QByteArray("a,1\nb,2\nc,3") << L{"a,1", "b,2", "c,3"};
    QTest::newRow("CR only") << QByteArray("a,1\rb,2\rc,3") << L{"a,1", "b,2", "c,3"};
    QTest::newRow("break at the end adds nothing") << QByteArray("a,1\r\nb,2\r\n") << L{"a,1", "b,2"};
    QTest::newRow("LF CR is two breaks") << QByteArray("a,1\n\rb,2") << L{"a,1", "", "b,2"};
    QTest::newRow("empty line in the middle") << QByteArray("a,1\r\n\r\nb,2") << L{"a,1", "", "b,2"};
    // A break ends a line instead of separating two: the first \n closes "a,1", the second closes
    // an empty line, and nothing follows it.
    QTest::newRow("two breaks at the end") << QByteArray("a,1\n\n") << L{"a,1", ""};
    // The explicit length of 17 carries the array past the NUL at index 10; without it the
    // constructor would stop there and the parser would never meet the NUL.
    QTest::newRow("NUL ends the text") << QByteArray("a,1\nb,2\nc,\0d,4\ne,5", 17) << L{"a,1", "b,2", "c,"};
    QTest::newRow("NUL right after a break") << QByteArray("a,1\n\0b", 6) << L{"a,1"};
    QTest::newRow("empty text") << QByteArray() << L{};
    QTest::newRow("only a break") << QByteArray("\r\n") << L{""};
    // The literal is split before the a, because \xBFa would be read as one longer hex escape.
    QTest::newRow("byte order mark stays") << QByteArray("\xEF\xBB\xBF" "a,1") << L{"\xEF\xBB\xBF" "a,1"};
    QTest::newRow("spaces kept") << QByteArray(" a , 1 \n") << L{" a , 1 "};
}

void TestLessonList::lines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, expected);
    const auto lines = parseLessonList(bytes);
    QList<QByteArray> raw;
    for (const auto& line : lines) raw << line.raw;
    QCOMPARE(raw, expected);
}

void TestLessonList::nameAndCaption_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain") << gbk("a1,第一课 春晓") << QByteArray("a1") << QString::fromUtf8("第一课 春晓");
    QTest::newRow("commas in the caption") << gbk("a1,x,y,z") << QByteArray("a1") << QString("x,y,z");
    QTest::newRow("no comma: empty name") << gbk("春晓") << QByteArray() << QString();
    QTest::newRow("leading comma: empty name") << gbk(",caption") << QByteArray() << QString("caption");
    QTest::newRow("space before the comma") << gbk("a1 ,x") << QByteArray("a1 ") << QString("x");
    // In GBK the full-width comma is the two bytes A3 AC, neither of them an ASCII comma (2C), so
    // the split comes only after the x.
    QTest::newRow("full-width comma is text") << gbk("a1，x,y") << gbk("a1，x") << QString("y");
    QTest::newRow("chinese name") << gbk("春晓,诗") << gbk("春晓") << QString::fromUtf8("诗");
}

void TestLessonList::nameAndCaption() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);
    QFETCH(QString, caption);
    const auto lines = parseLessonList(line);
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].resourceName(), name);
    QCOMPARE(lines[0].caption(), caption);
    QCOMPARE(content::resourceNameOfLine(lines[0].text), name);
}

void TestLessonList::gbkOnlyCharacters() {
    // 堃 and 祎 are in GBK but not in GB2312: a strict GB2312 decoder garbles them.
    const QByteArray bytes = gbk("a,堃祎\r\n");
    // Two ASCII bytes and two characters of two bytes give 6, and CR LF adds 2; characters
    // replaced by question marks would give only 6 in all.
    QCOMPARE(bytes.size(), 6 + 2);
    const auto lines = parseLessonList(bytes);
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].text, QString::fromUtf8("a,堃祎"));
}

void TestLessonList::nameFromDisplayedLine() {
    QCOMPARE(content::resourceNameOfLine(QString::fromUtf8("春晓,诗,词")), gbk("春晓"));
    QCOMPARE(content::resourceNameOfLine(QString::fromUtf8("no comma")), QByteArray());
}

QTEST_GUILESS_MAIN(TestLessonList)
#include "test_lesson_list.moc"
