/*
 * Tests how movies and pages are copied out of a resource package into a folder. Movies alternate
 * between tmp.swf and tmp1.swf, while a page goes to tmp.htm. The tests build a package in memory,
 * prepare a temporary folder, call the extraction, then compare the folder's contents as one
 * string. The folder carries the state from one extraction to the next, so which movie files exist
 * beforehand decides the next target.
 */
#include "PeFixtures.h"
#include "ResourceModule.h"
#include "WorkingFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using content::ResourceModule;
using content::WorkingFiles;

namespace {

// The marker for a file that cannot be opened keeps it distinct from an empty file, which yields
// an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The entries are chosen for the cases below: a zero-size resource, a page, and a non-ASCII name
// that a test asks for in GBK bytes.
std::unique_ptr<ResourceModule> lessonPackage() {
    return ResourceModule::fromBytes(makePackage({{"Flash0", "opening"},
                                                  {"a1", "lesson one"},
                                                  {"empty", ""},
                                                  {"yw", "<html>page</html>"},
                                                  {QString::fromUtf8("春晓"), "spring dawn"}}));
}

// Which movie files exist, and what they hold: "tmp.swf=...;tmp1.swf=...".
QString movieState(const QString& dir) {
    // tmp.swf is listed first, so expected strings have one fixed order. A folder with neither
    // name gives an empty string, whereas a zero-size tmp1.swf gives "tmp1.swf=".
    QStringList parts;
    for (const char* name : {"tmp.swf", "tmp1.swf"}) {
        const QFileInfo info(QDir(dir).filePath(name));
        // exists() follows links and is false for a dangling one, so the link test is needed to
        // report it too.
        if (info.exists() || info.isSymLink())
            parts << QString("%1=%2").arg(name, info.isDir() ? "<dir>" : QString(readFile(info.filePath())));
    }
    return parts.join(';');
}

} // namespace

class TestWorkingFiles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with alternation() by the _data suffix and runs that test once per row.
    void alternation_data();
    void alternation();
    void sequenceFromEmptyFolder();
    void symlinkAtTargetIsNotFollowed();
    void pageCopy();
    void noModuleDoesNothing();
};

void TestWorkingFiles::alternation_data() {
    QTest::addColumn<QString>("before"); // "", "a", "b", "ab", "A" (tmp.swf a folder), "B" (tmp1.swf a folder)
    QTest::addColumn<QByteArray>("resource");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("empty folder") << "" << QByteArray("Flash0") << true << "tmp.swf=opening" << "tmp.swf";
    QTest::newRow("only tmp.swf") << "a" << QByteArray("a1") << true << "tmp1.swf=lesson one" << "tmp1.swf";
    QTest::newRow("only tmp1.swf") << "b" << QByteArray("a1") << true << "tmp.swf=lesson one" << "tmp.swf";
    // An existing tmp.swf makes tmp1.swf the target even when tmp1.swf exists as well.
    QTest::newRow("both: tmp.swf deleted, tmp1.swf replaced")
        << "ab" << QByteArray("a1") << true << "tmp1.swf=lesson one" << "tmp1.swf";
    QTest::newRow("name in another case") << "" << QByteArray("FLASH0") << true << "tmp.swf=opening" << "tmp.swf";
    QTest::newRow("GBK name") << "a" << gbk("春晓") << true << "tmp1.swf=spring dawn" << "tmp1.swf";
    QTest::newRow("zero-size resource") << "a" << QByteArray("empty") << true << "tmp1.swf=" << "tmp1.swf";
    // The resource has to be found before the old movie is deleted, otherwise a bad name would
    // leave the folder without one.
    QTest::newRow("missing resource touches nothing")
        << "a" << QByteArray("nope") << false << "tmp.swf=old a" << "tmp.swf";
    QTest::newRow("empty name touches nothing") << "b" << QByteArray() << false << "tmp1.swf=old b" << "tmp1.swf";
    // With neither file present, tmp1.swf is the fallback choice: tmp.swf is chosen only when it
    // exists as a file.
    QTest::newRow("missing resource, no files: tmp1.swf named") << "" << QByteArray("nope") << false << "" << "tmp1.swf";
    // The folder does not count as an existing movie, so tmp.swf stays the target and the write
    // fails on it.
    QTest::newRow("folder named tmp.swf is no file")
        << "A" << QByteArray("a1") << false << "tmp.swf=<dir>" << "tmp1.swf";
    // tmp.swf is removed before the write to tmp1.swf fails, so only the folder remains and the
    // old movie is not restored.
    QTest::newRow("target cannot be created: deletion stands")
        << "aB" << QByteArray("a1") << false << "tmp1.swf=<dir>" << "tmp1.swf";
}

void TestWorkingFiles::alternation() {
    QFETCH(QString, before);
    QFETCH(QByteArray, resource);
    QFETCH(bool, succeeds);
    QFETCH(QString, after);
    QFETCH(QString, chosen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The match is case-sensitive, so "aB" creates a file tmp.swf and a folder tmp1.swf.
    if (before.contains('a')) QVERIFY(writeFile(dir.filePath("tmp.swf"), "old a"));
    if (before.contains('b')) QVERIFY(writeFile(dir.filePath("tmp1.swf"), "old b"));
    if (before.contains('A')) QVERIFY(QDir(dir.path()).mkdir("tmp.swf"));
    if (before.contains('B')) QVERIFY(QDir(dir.path()).mkdir("tmp1.swf"));

    const auto module = lessonPackage();
    QVERIFY(module);
    const WorkingFiles files(dir.path());
    QCOMPARE(files.extractMovie(module.get(), resource), succeeds);
    QCOMPARE(movieState(dir.path()), after);
    // Asked after the extraction, so the choice reflects the files now in the folder, also when
    // the extraction failed.
    QCOMPARE(files.chooseMovie(), chosen);
    QCOMPARE(files.pathOf(chosen), QDir(dir.path()).filePath(chosen));
}

void TestWorkingFiles::sequenceFromEmptyFolder() {
    // The lesson window's life: opening movie, then lessons; the same lesson
    // chosen again is written again under the other name.
    QTemporaryDir dir;
    const auto module = lessonPackage();
    const WorkingFiles files(dir.path());
    // Each state is the starting point of the next step. The failed "nope" leaves tmp.swf in
    // place, so the last step writes tmp1.swf.
    const struct {
        const char* name;
        const char* state;
    } steps[] = {{"Flash0", "tmp.swf=opening"},
                 {"a1", "tmp1.swf=lesson one"},
                 {"a1", "tmp.swf=lesson one"},
                 {"nope", "tmp.swf=lesson one"},
                 {"Flash0", "tmp1.swf=opening"}};
    for (const auto& step : steps) {
        // The result is not checked because one step is meant to fail; the folder state shows the
        // outcome.
        files.extractMovie(module.get(), step.name);
        QCOMPARE(movieState(dir.path()), QString(step.state));
    }
}

void TestWorkingFiles::symlinkAtTargetIsNotFollowed() {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("precious.txt");
    QVERIFY(writeFile(victim, "keep me"));
    // tmp.swf exists, so the copy targets tmp1.swf, where a link waits.
    QVERIFY(writeFile(dir.filePath("tmp.swf"), "old"));
    QVERIFY(QFile::link(victim, dir.filePath("tmp1.swf")));
    const auto module = lessonPackage();
    const WorkingFiles files(dir.path());
    QVERIFY(files.extractMovie(module.get(), "a1"));
    // Writing through the link would have put "lesson one" into this file.
    QCOMPARE(readFile(victim), QByteArray("keep me"));
    // The link itself must be gone, with a regular file in its place.
    QVERIFY(!QFileInfo(dir.filePath("tmp1.swf")).isSymLink());
    QCOMPARE(readFile(dir.filePath("tmp1.swf")), QByteArray("lesson one"));

    // The page likewise.
    QVERIFY(QFile::link(victim, dir.filePath("tmp.htm")));
    QVERIFY(files.extractPage(module.get(), "yw"));
    QCOMPARE(readFile(victim), QByteArray("keep me"));
    QCOMPARE(readFile(dir.filePath("tmp.htm")), QByteArray("<html>page</html>"));
}

void TestWorkingFiles::pageCopy() {
    QTemporaryDir dir;
    const auto module = lessonPackage();
    const WorkingFiles files(dir.path());
    QVERIFY(writeFile(dir.filePath("tmp.htm"), "an older page"));
    // A failed lookup must leave the previous page as it was.
    QVERIFY(!files.extractPage(module.get(), "missing"));
    QCOMPARE(readFile(dir.filePath("tmp.htm")), QByteArray("an older page"));
    // The package stores "yw", so this also covers name matching regardless of case.
    QVERIFY(files.extractPage(module.get(), "YW"));
    QCOMPARE(readFile(dir.filePath("tmp.htm")), QByteArray("<html>page</html>"));
    // Pages never disturb the movie files.
    QCOMPARE(movieState(dir.path()), QString());
}

void TestWorkingFiles::noModuleDoesNothing() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("tmp.swf"), "old"));
    const WorkingFiles files(dir.path());
    // A null module must be refused before the existing movie is deleted.
    QVERIFY(!files.extractMovie(nullptr, "a1"));
    QVERIFY(!files.extractPage(nullptr, "yw"));
    QCOMPARE(movieState(dir.path()), QString("tmp.swf=old"));
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestWorkingFiles)
#include "test_working_files.moc"
