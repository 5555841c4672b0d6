// The reference movies' trace() output, compared exactly with what the
// reference Flash Player printed (output.txt beside each movie). Movies the
// machine does not match yet are listed with the reason in
// known-failures.txt; an entry that starts to match fails the test, so the
// list only ever shrinks.
#include "swf/avm1/Trace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

QString corpusRoot() {
    const QByteArray source = qgetenv("TOVALIN_SOURCE_DIR");
    return source.isEmpty() ? QString() : QString::fromLocal8Bit(source) + "/../shared/swf-corpus";
}

QMap<QString, QString> knownFailures() {
    QMap<QString, QString> out;
    QFile f(QString::fromLocal8Bit(qgetenv("TOVALIN_SOURCE_DIR")) + "/tests/avm1/known-failures.txt");
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const int space = line.indexOf(QRegularExpression("\\s"));
        out.insert(space < 0 ? line : line.left(space), space < 0 ? QString() : line.mid(space).trimmed());
    }
    return out;
}

int frameCount(const QString& toml) {
    QFile f(toml);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    const QRegularExpression re("^num_(?:frames|ticks)\\s*=\\s*(\\d+)", QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1).toInt() : 1;
}

} // namespace

class TestAvm1Trace : public QObject {
    Q_OBJECT
    int m_passed = 0;
    int m_total = 0;
    int m_known = 0;

private slots:
    void traces_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("known");
        const QString root = corpusRoot();
        if (root.isEmpty() || !QDir(root).exists())
            QSKIP("the shared reference corpus (../shared/swf-corpus) is not present");
        const QMap<QString, QString> known = knownFailures();
        QStringList dirs;
        for (const char* group : {"ruffle-trace", "ruffle"}) {
            QDirIterator it(root + "/" + group, {"output.txt"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString dir = QFileInfo(it.next()).absolutePath();
                if (QFile::exists(dir + "/test.swf")) dirs << dir;
            }
        }
        dirs.sort();
        for (const QString& dir : dirs) {
            const QString id = QDir(root).relativeFilePath(dir);
            QTest::newRow(qPrintable(id)) << dir << known.value(id, QString());
        }
    }
    void traces() {
        QFETCH(QString, dir);
        QFETCH(QString, known);
        QFile expectedFile(dir + "/output.txt");
        QVERIFY(expectedFile.open(QIODevice::ReadOnly));
        QString expected = QString::fromUtf8(expectedFile.readAll()).remove('\r');
        while (expected.endsWith('\n'))
            expected.chop(1);
        std::vector<std::string> lines;
        std::string error;
        // Movies played with scripted input get it as the reference player did.
        const QString input = QFile::exists(dir + "/input.json") ? dir + "/input.json" : QString();
        QVERIFY2(swf::avm1::traceMovie((dir + "/test.swf").toStdString(), frameCount(dir + "/test.toml"), lines, &error,
                                       {}, input.toStdString()),
                 error.c_str());
        QStringList got;
        for (const auto& l : lines)
            got << QString::fromStdString(l);
        QString actual = got.join('\n');
        while (actual.endsWith('\n'))
            actual.chop(1);
        ++m_total;
        if (actual == expected) ++m_passed;
        if (!known.isEmpty()) {
            ++m_known;
            QEXPECT_FAIL("", qPrintable("known failure: " + known), Continue);
        }
        QCOMPARE(actual, expected);
    }
    // The tool prints what trace() says and nothing else on stdout; with
    // --input it plays the movie's scripted input.
    void swfrenderTrace_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<bool>("input");
        QTest::newRow("looping") << "ruffle-trace/avm1/looping" << "6" << false;
        QTest::newRow("a button clicked") << "ruffle/from_shumway/button3" << "4" << true;
    }
    void swfrenderTrace() {
        QFETCH(QString, movie);
        QFETCH(QString, frames);
        QFETCH(bool, input);
        const QString tool = QString::fromLocal8Bit(qgetenv("TOVALIN_BINARY_DIR")) + "/bin/swfrender";
        if (!QFile::exists(tool)) QSKIP("swfrender is not built");
        const QString dir = corpusRoot() + "/" + movie;
        if (corpusRoot().isEmpty() || !QFile::exists(dir + "/test.swf"))
            QSKIP("the shared reference corpus (../shared/swf-corpus) is not present");
        QStringList args{dir + "/test.swf", "--frames", frames, "--trace"};
        if (input) args << "--input" << dir + "/input.json";
        QProcess p;
        p.start(tool, args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QFile expected(dir + "/output.txt");
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                 QString::fromUtf8(expected.readAll()).remove('\r').trimmed());
    }

    void cleanupTestCase() {
        qInfo("trace movies matching the reference player: %d of %d (%d listed as known failures)", m_passed, m_total,
              m_known);
    }
};

QTEST_GUILESS_MAIN(TestAvm1Trace)
#include "TestAvm1Trace.moc"
