// What the programs answer on the command line, without a display: tovalin's
// --help, --version and --list-content, and swfrender's --help.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The programs are started as separate processes from the bin folder next to the test's own, so
// the tests see what a user at a terminal would: the exit code and the two streams.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void listContentFromAnInstalledLayout();
};

namespace {

// The result of one run; code stays -1 if the program did not end normally.
struct Run {
    int code = -1;
    QString out, err;
};

// Starts a program with the given environment less its display settings and waits up to 30 seconds
// for its end. The environment is copied first, as the caller's is const.
Run run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    QProcessEnvironment e = env;
    // No display at all: the answers must not need one.
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // An inherited platform choice such as offscreen would let a graphical start succeed without a
    // display and hide that the answer needed one.
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(e);
    process.start(program, args);
    Run r;
    // Also taken when the program could not be started. The default code of -1 then fails the
    // comparison with 0, 1 or 2.
    if (!process.waitForFinished(30000)) return r;
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}

} // namespace

// Asking for help or the version ends with 0 and answers on standard output; a wrong command line
// ends with 2 and explains itself on standard error.
void TestCommandLine::answers_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a piece of standard output
    QTest::addColumn<QString>("err"); // a piece of standard error

    QTest::newRow("tovalin --help") << "tovalin" << QStringList{"--help"} << 0 << "--list-content"
                                    << "";
    QTest::newRow("tovalin -h") << "tovalin" << QStringList{"-h"} << 0 << "Space pauses"
                                << "";
    // Only the start of the version is compared, so a new minor version does not break the row.
    QTest::newRow("tovalin --version") << "tovalin" << QStringList{"--version"} << 0 << "tovalin 0."
                                       << "";
    // The mistake outweighs the request for help: the code is 2 although --help comes first.
    QTest::newRow("tovalin, an unknown option with --help")
        << "tovalin" << QStringList{"--help", "--bogus"} << 2 << ""
        << "Unknown option 'bogus'";
    QTest::newRow("swfrender --help") << "swfrender" << QStringList{"--help"} << 0 << "swfrender --info MOVIE"
                                      << "";
    QTest::newRow("swfrender, a wrong command line") << "swfrender" << QStringList{"--bogus"} << 2 << ""
                                                     << "usage: swfrender";
}

void TestCommandLine::answers() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = run(QCoreApplication::applicationDirPath() + "/../bin/" + program, args);
    QCOMPARE(r.code, code);
    // The texts need only contain the piece, so the help may grow without a change here.
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// Checks where packages are looked for: in share/tovalin beside the program's bin folder, and in
// the user's data folder.
void TestCommandLine::listContentFromAnInstalledLayout() {
    // The program copied into bin/ of a prefix whose share/tovalin holds
    // one package, and a user's data folder that holds another.
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath("prefix/bin")));
    QVERIFY(QDir().mkpath(root.filePath("prefix/share/tovalin")));
    QVERIFY(QDir().mkpath(root.filePath("data/tovalin")));
    QVERIFY(QDir().mkpath(root.filePath("run")));
    const QString built = QCoreApplication::applicationDirPath() + "/../bin/";
    // The copy is started instead of the built program, so that its own place leads to the prefix.
    // QFile::copy keeps the permissions, and the copy can therefore be run.
    QVERIFY(QFile::copy(built + "tovalin", root.filePath("prefix/bin/tovalin")));
    QVERIFY(QFile::copy(built + "Main.dll", root.filePath("prefix/share/tovalin/Main.dll")));
    // Stored in capitals on purpose: the package must be found whatever the case of its file name.
    QVERIFY(QFile::copy(built + "dx.dll", root.filePath("data/tovalin/DX.DLL")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the real user's folders, whose packages would otherwise change the list.
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("run"));
    const Run r = run(root.filePath("prefix/bin/tovalin"), {"--list-content"}, env);
    QCOMPARE(r.code, 1); // nine packages are missing
    const QStringList lines = r.out.split('\n');
    // The list is searched for a whole line, name, tab and path, so a longer path or other text
    // around it does not match.
    QVERIFY2(lines.contains("Main.dll\t" + root.filePath("prefix/share/tovalin/Main.dll")),
             qPrintable(r.out));
    // The line begins with the name that was looked for, in small letters, and gives the path
    // under the name the file really has.
    QVERIFY2(lines.contains("dx.dll\t" + root.filePath("data/tovalin/DX.DLL")), qPrintable(r.out));
    QVERIFY2(lines.contains("qzw.dll\tmissing"), qPrintable(r.out));
    // The folder for working files is named under XDG_RUNTIME_DIR; the test made only run, not
    // run/tovalin.
    QVERIFY2(lines.contains("working files\t" + root.filePath("run/tovalin")), qPrintable(r.out));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
