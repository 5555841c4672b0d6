// tovalin-pack as scripts call it: a real process, its output and exit status.
#include "PeFixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int status;
    QByteArray out;
    QByteArray err;
};

// Arguments reach the program as a list with no shell between, so names with spaces, # or Chinese
// characters need no quoting. waitForFinished also collects the output while the process runs,
// which keeps a large result from blocking it on a full pipe. A crash gives -1, a status no test
// expects.
Run pack(const QStringList& args) {
    QProcess p;
    p.start(qEnvironmentVariable("TOVALIN_PACK"), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

// Qt Test runs the slots in the order declared, with initTestCase first; if that fails, the others
// are not run. They share the folder and the package it makes, so a further output needs a file
// name of its own, such as main.dll or copy.bin.
class TestPackTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void buildListAndRead();
    void errors_data();
    void errors();
    void manifest();
    void objdumpAcceptsOutput();

private:
    QTemporaryDir m_dir;
    QString m_package;
};

void TestPackTool::initTestCase() {
    QVERIFY(!qEnvironmentVariable("TOVALIN_PACK").isEmpty());
    QDir d(m_dir.path());
    QVERIFY(d.mkpath("src/wav"));
    // In GBK this list takes 48 bytes, the size ls must show: 16 for the first line, 23 for the
    // second, 2 for the empty one and 7 for nocomma.
    QVERIFY(writeFile(d.filePath("src/list.txt"), gbk("a1,第一课 春晓\r\n春晓,第二课, 两个逗号\r\n\r\nnocomma")));
    QVERIFY(writeFile(d.filePath("src/Flash0.swf"), "FWS opening"));
    // 70000 does not fit in 16 bits; a size cut to them would come out as 4464.
    QVERIFY(writeFile(d.filePath("src/a1.swf"), QByteArray(70000, 'x')));
    QVERIFY(writeFile(d.filePath(QString::fromUtf8("src/春晓.swf")), "FWS chunxiao"));
    // The subfolder's name becomes the resource type, WAV, while files directly in src get type
    // #10.
    QVERIFY(writeFile(d.filePath("src/wav/quit.wav"), "RIFF quit"));
    m_package = d.filePath("out.dll");
    const Run r = pack({"build", m_package, d.filePath("src")});
    QVERIFY2(r.status == 0, r.err.constData());
}

void TestPackTool::buildListAndRead() {
    const Run ls = pack({"ls", m_package});
    QCOMPARE(ls.status, 0);
    // Named types come first, names are stored upper-cased and sorted.
    QCOMPARE(QString::fromUtf8(ls.out), QString::fromUtf8("WAV\tQUIT\t0x0409\t9\n"
                                                          "#10\tA1\t0x0409\t70000\n"
                                                          "#10\tFLASH0\t0x0409\t11\n"
                                                          "#10\tLIST\t0x0409\t48\n"
                                                          "#10\t春晓\t0x0409\t12\n"));
    const Run cat = pack({"cat", m_package, "flash0"});
    QCOMPARE(cat.status, 0);
    QCOMPARE(cat.out, QByteArray("FWS opening"));
    QCOMPARE(pack({"cat", m_package, QString::fromUtf8("春晓")}).out, QByteArray("FWS chunxiao"));
    // Without --type the search covers type #10, as the errors row for quit shows, so a WAV
    // resource needs the option.
    QCOMPARE(pack({"cat", m_package, "QUIT", "--type", "wav"}).out, QByteArray("RIFF quit"));
    QCOMPARE(pack({"cat", m_package, "a1"}).out.size(), 70000);
    const QString outFile = QDir(m_dir.path()).filePath("copy.bin");
    QCOMPARE(pack({"cat", m_package, "a1", "-o", outFile}).status, 0);
    QCOMPARE(QFileInfo(outFile).size(), 70000);

    const Run lessons = pack({"lessons", m_package});
    QCOMPARE(lessons.status, 0);
    // Lines without a name keep their index: the empty line is 2 and nocomma is 3, both with empty
    // name and caption.
    QCOMPARE(QString::fromUtf8(lessons.out), QString::fromUtf8("0\ta1\t第一课 春晓\n"
                                                               "1\t春晓\t第二课, 两个逗号\n"
                                                               "2\t\t\n"
                                                               "3\t\t\n"));
}

// Status 2 marks a command line that cannot be used, status 1 a well-formed command that fails in
// its work. @PKG@ and @DIR@ stand for paths that errors() fills in.
void TestPackTool::errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::newRow("no arguments") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2;
    QTest::newRow("ls without package") << QStringList{"ls"} << 2;
    QTest::newRow("cat without name") << QStringList{"cat", "@PKG@"} << 2;
    QTest::newRow("cat of a missing name") << QStringList{"cat", "@PKG@", "nothing"} << 1;
    QTest::newRow("cat with the wrong type") << QStringList{"cat", "@PKG@", "quit"} << 1;
    QTest::newRow("ls of a missing file") << QStringList{"ls", "@DIR@/none.dll"} << 1;
    QTest::newRow("ls of a text file") << QStringList{"ls", "@DIR@/src/list.txt"} << 1;
    QTest::newRow("build from a missing folder") << QStringList{"build", "@DIR@/x.dll", "@DIR@/nowhere"} << 1;
    QTest::newRow("lessons without a list") << QStringList{"lessons", "@DIR@/nolist.dll"} << 1;
    QTest::newRow("unknown code page") << QStringList{"--code-page", "klingon", "ls", "@PKG@"} << 2;
}

void TestPackTool::errors() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QVERIFY(writeFile(QDir(m_dir.path()).filePath("nolist.dll"), makePackage({{"Flash0", "x"}})));
    args.replaceInStrings("@PKG@", m_package).replaceInStrings("@DIR@", m_dir.path());
    const Run r = pack(args);
    QCOMPARE(r.status, status);
    QVERIFY2(!r.err.isEmpty(), "a failure says why on stderr");
    QVERIFY(r.out.isEmpty());
}

void TestPackTool::manifest() {
    QDir d(m_dir.path());
    // Fields are separated by tabs: path, name and an optional type that falls back to #10. Paths
    // count from the folder of m.txt, since the test never moves its current folder there.
    QVERIFY(writeFile(d.filePath("m.txt"),
                      "# resources of the launcher\n"
                      "src/wav/quit.wav\tquit\twav\n"
                      "src/Flash0.swf\tdragon\n"
                      "src/a1.swf\t#7\tRT_RCDATA\n"));
    const QString out = d.filePath("main.dll");
    QCOMPARE(pack({"build", out, d.filePath("m.txt")}).status, 0);
    QCOMPARE(QString::fromUtf8(pack({"ls", out}).out), QString("WAV\tQUIT\t0x0409\t9\n"
                                                               "#10\tDRAGON\t0x0409\t11\n"
                                                               "#10\t#7\t0x0409\t70000\n"));
    // Names are upper-cased when stored, so x and X are the same resource and the build must fail.
    QVERIFY(writeFile(d.filePath("dup.txt"), "src/Flash0.swf\tx\nsrc/a1.swf\tX\n"));
    QCOMPARE(pack({"build", d.filePath("dup.dll"), d.filePath("dup.txt")}).status, 1);
}

void TestPackTool::objdumpAcceptsOutput() {
    const QString objdump = qEnvironmentVariable("TOVALIN_OBJDUMP");
    if (objdump.isEmpty()) QSKIP("i686-w64-mingw32-objdump is not installed");
    QProcess p;
    p.start(objdump, {"-p", m_package});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY(out.contains("pei-i386"));
    QVERIFY(out.contains("DLL"));
    QVERIFY(out.contains("Resource Directory [.rsrc]"));
    // objdump can print a warning and still exit with 0, so its stderr is checked too.
    QVERIFY2(p.readAllStandardError().isEmpty(), "objdump complains about the file");
}

QTEST_GUILESS_MAIN(TestPackTool)
#include "test_pack_tool.moc"
