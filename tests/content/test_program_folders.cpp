// Where content is found and working files are written: the order of the
// content folders, the working folder for a writable, a read-only and an
// installed program, and the checks that keep the per-user folder private
// (symbolic links, other users' folders, loose permissions).
#include "PeFixtures.h"
#include "ProgramFolders.h"
#include "ResourceModule.h"
#include "WorkingFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using content::FolderPlaces;
using content::ProgramFolders;

namespace {

// Serves as both user and group id. Giving files to it or switching to it takes root, so its uses
// stand behind a check for root.
constexpr uid_t kNobody = 65534;

// Makes the missing parent folders too, so a path such as bjx.dll/inner turns bjx.dll into a
// folder. QVERIFY here returns from touch only: the test is marked as failed, but the caller runs
// on.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// lstat looks at a symbolic link itself instead of its target, so a link cannot pass for the
// private folder behind it. A missing or empty path gives 0, which never equals the expected 0700.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A temporary root with the five places under it, none created yet except
// the program folder.
struct Places {
    QTemporaryDir dir;
    FolderPlaces places;
    // Only the program folder is made; a test that creates the installed folder as well turns the
    // run into an installed program, which must not write beside itself.
    Places() {
        places.program = dir.filePath("prefix/bin");
        places.installed = dir.filePath("prefix/share/tovalin");
        places.userData = dir.filePath("home/.local/share/tovalin");
        places.runtime = dir.filePath("run/user/tovalin");
        places.cache = dir.filePath("home/.cache/tovalin");
        QDir().mkpath(places.program);
    }
    // Keeps an empty path empty, so that "nothing found" stays distinct from a path; anything else
    // loses the temporary prefix and can be compared with fixed text.
    QString rel(const QString& path) const {
        return path.isEmpty() ? QString() : QDir(dir.path()).relativeFilePath(path);
    }
};

// Root may write in any folder, so a read-only folder only means something
// to another user: as root the work runs in a child that has become nobody,
// and its answer comes back through a pipe.
QString runUnprivileged(const QString& root, const std::function<QString()>& work) {
    if (::geteuid() != 0) return work();
    // nobody must reach the temporary folders.
    ::chmod(QFile::encodeName(root).constData(), 0755);
    int fds[2];
    if (::pipe(fds) != 0) return QStringLiteral("<no pipe>");
    // The child works on a copy of the memory, so changes to variables are lost with it; only
    // files on disk and the text in the pipe reach the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first: after setuid the process is no longer root and may not change its
        // group.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        // The child must leave through _exit. If it returned, it would run the rest of the test a
        // second time, and its copy of QTemporaryDir would delete the folder the parent still
        // uses.
        const QByteArray answer = work().toUtf8();
        const ssize_t written = ::write(fds[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 3);
    }
    ::close(fds[1]);
    QByteArray answer;
    char buffer[512];
    ssize_t n;
    // The loop ends once no write end is open, which is why the parent closed its own copy above.
    // Reading before waitpid keeps a child with a long answer from waiting on a full pipe while
    // the parent waits for it.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 2 means the ids could not be changed, 3 that the answer was not written whole. The
    // text in angle brackets matches no expected path, so the test fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return QStringLiteral("<child failed>");
    return QString::fromUtf8(answer);
}

} // namespace

class TestProgramFolders : public QObject {
    Q_OBJECT
private slots:
    void contentLookup_data();
    void contentLookup();
    void workingFolder_data();
    void workingFolder();
    void readOnlyProgramFolder();
    void refusedFolders_data();
    void refusedFolders();
    void noSafeFolderWritesNothing();
    void installedFolderFromTheProgram();
};

void TestProgramFolders::contentLookup_data() {
    QTest::addColumn<QStringList>("files"); // place:name
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("found"); // relative to the temporary root; empty: none

    const QStringList everywhere{"program:dx.dll", "userData:dx.dll", "installed:dx.dll"};
    QTest::newRow("program folder first") << everywhere << "dx.dll"
                                          << "prefix/bin/dx.dll";
    QTest::newRow("user's folder before the installed one")
        << QStringList{"userData:dx.dll", "installed:dx.dll"} << "dx.dll"
        << "home/.local/share/tovalin/dx.dll";
    QTest::newRow("installed only") << QStringList{"installed:Main.dll"} << "Main.dll"
                                    << "prefix/share/tovalin/Main.dll";
    QTest::newRow("letter case ignored") << QStringList{"installed:ChSong.dll"} << "chSong.dll"
                                         << "prefix/share/tovalin/ChSong.dll";
    QTest::newRow("exact case preferred in a folder")
        << QStringList{"userData:POEM.DLL", "userData:poem.dll"} << "poem.dll"
        << "home/.local/share/tovalin/poem.dll";
    QTest::newRow("folder order before letter case")
        << QStringList{"program:XJ.DLL", "installed:xj.dll"} << "xj.dll"
        << "prefix/bin/XJ.DLL";
    QTest::newRow("missing") << QStringList{"installed:dx.dll"} << "qzw.dll"
                             << "";
    QTest::newRow("a folder is no package")
        << QStringList{"program:bjx.dll/inner", "installed:bjx.dll"} << "bjx.dll"
        << "prefix/share/tovalin/bjx.dll";
    // From prefix/bin this path leads to the dx.dll that does exist, so the empty result shows
    // that the name is refused, not that the file is absent.
    QTest::newRow("no paths") << QStringList{"installed:dx.dll"} << "../share/tovalin/dx.dll"
                              << "";
}

void TestProgramFolders::contentLookup() {
    QFETCH(QStringList, files);
    QFETCH(QString, asked);
    QFETCH(QString, found);
    Places p;
    for (const QString& file : files) {
        // "program:bjx.dll/inner" gives the place program and the name bjx.dll/inner; a place
        // other than program or userData counts as installed.
        const QString place = file.section(':', 0, 0);
        const QString name = file.section(':', 1);
        const QString folder = place == "program"    ? p.places.program
                               : place == "userData" ? p.places.userData
                                                     : p.places.installed;
        touch(QDir(folder).filePath(name));
    }
    const ProgramFolders folders(p.places);
    QCOMPARE(p.rel(folders.findContent(asked)), found);
}

void TestProgramFolders::workingFolder_data() {
    QTest::addColumn<bool>("installed"); // share/tovalin beside the program's folder
    QTest::addColumn<bool>("runtimeSet");
    QTest::addColumn<QString>("expected");

    QTest::newRow("beside a copied program") << false << true << "prefix/bin";
    QTest::newRow("installed: the runtime folder") << true << true << "run/user/tovalin";
    QTest::newRow("installed, no runtime folder: the cache") << true << false << "home/.cache/tovalin";
}

void TestProgramFolders::workingFolder() {
    QFETCH(bool, installed);
    QFETCH(bool, runtimeSet);
    QFETCH(QString, expected);
    Places p;
    if (installed) QDir().mkpath(p.places.installed);
    if (!runtimeSet) p.places.runtime.clear();
    const ProgramFolders folders(p.places);
    const QString working = folders.workingFolder();
    QCOMPARE(p.rel(working), expected);
    // The program's own folder keeps its mode; only a per-user folder must be closed to others.
    if (working != p.places.program) QCOMPARE(modeOf(working), mode_t(0700));
    // Movies land there.
    QVERIFY(!content::WorkingFiles(working).fileExists("tmp.swf"));
}

void TestProgramFolders::readOnlyProgramFolder() {
    Places p;
    // The per-user folders' parents belong to whoever runs the program.
    for (const QString& parent : {p.dir.filePath("run/user"), p.dir.filePath("home")}) {
        // The program has to create run/user/tovalin itself, which takes write permission in the
        // parent.
        QDir().mkpath(parent);
        if (::geteuid() == 0) QCOMPARE(::chown(QFile::encodeName(parent).constData(), kNobody, kNobody), 0);
    }
    ::chmod(QFile::encodeName(p.dir.filePath("prefix")).constData(), 0755);
    QCOMPARE(::chmod(QFile::encodeName(p.places.program).constData(), 0555), 0);
    const FolderPlaces places = p.places;
    const QString answer = runUnprivileged(p.dir.path(), [places] {
        const ProgramFolders folders(places);
        // A single string carries both answers through the pipe; nothing after the bar means that
        // no problem was reported.
        return folders.workingFolder() + QLatin1Char('|') + folders.workingFolderProblem();
    });
    ::chmod(QFile::encodeName(p.places.program).constData(), 0755);
    QCOMPARE(answer, p.places.runtime + "|");
    QCOMPARE(modeOf(p.places.runtime), mode_t(0700));
}

void TestProgramFolders::refusedFolders_data() {
    QTest::addColumn<QString>("planted"); // what stands at run/user/tovalin before the program looks
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("problem"); // a word of the reason

    QTest::newRow("symbolic link to another folder") << "link"
                                                     << "home/.cache/tovalin"
                                                     << "symbolic link";
    QTest::newRow("a file") << "file"
                            << "home/.cache/tovalin"
                            << "no folder";
    QTest::newRow("open to everybody: made private") << "open"
                                                     << "run/user/tovalin"
                                                     << "";
    // Only root can give a folder away, so other users do not get this row.
    if (::geteuid() == 0)
        QTest::newRow("another user's folder") << "foreign"
                                               << "home/.cache/tovalin"
                                               << "another user";
}

void TestProgramFolders::refusedFolders() {
    QFETCH(QString, planted);
    QFETCH(QString, expected);
    QFETCH(QString, problem);
    Places p;
    QDir().mkpath(p.places.installed); // an installed program: no working files beside it
    QDir().mkpath(p.dir.filePath("run/user"));
    const QByteArray runtime = QFile::encodeName(p.places.runtime);
    const QString victim = p.dir.filePath("victim");
    if (planted == "link") {
        QDir().mkpath(victim);
        // The target is an ordinary folder of the same user, so a program that followed the link
        // would succeed in writing there.
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), runtime.constData()), 0);
    } else if (planted == "file") {
        touch(p.places.runtime);
    } else {
        QCOMPARE(::mkdir(runtime.constData(), 0777), 0);
        // The umask cuts the mode given to mkdir, for example 0777 to 0755 with 022; chmod sets it
        // in full.
        QCOMPARE(::chmod(runtime.constData(), 0777), 0);
        if (planted == "foreign") QCOMPARE(::chown(runtime.constData(), kNobody, kNobody), 0);
    }
    const ProgramFolders folders(p.places);
    QCOMPARE(p.rel(folders.workingFolder()), expected);
    QVERIFY2(folders.workingFolderProblem().contains(problem), qPrintable(folders.workingFolderProblem()));
    QCOMPARE(modeOf(folders.workingFolder()), mode_t(0700));
    if (planted == "link") {
        // Nothing was made through the link.
        QVERIFY(QDir(victim).isEmpty());
    }
}

void TestProgramFolders::noSafeFolderWritesNothing() {
    Places p;
    QDir().mkpath(p.places.installed);
    QDir().mkpath(p.dir.filePath("run/user"));
    QDir().mkpath(p.dir.filePath("home/.cache"));
    const QString victim = p.dir.filePath("victim");
    QDir().mkpath(victim);
    // With the installed folder present and both per-user places planted as links, each candidate
    // for a working folder is ruled out.
    for (const QString& place : {p.places.runtime, p.places.cache})
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(place).constData()), 0);
    const ProgramFolders folders(p.places);
    QCOMPARE(folders.workingFolder(), QString());
    // Not even the current folder is written in.
    const QString here = QDir::currentPath();
    // A file name joined to an empty folder could end up in the current folder; moving to the
    // temporary root makes such a tmp.swf or tmp.htm visible to the checks below.
    QVERIFY(QDir::setCurrent(p.dir.path()));
    // Both resources exist, so a failed extraction is not due to a missing one.
    const auto package =
        content::ResourceModule::fromBytes(makePackage({{"Flash0", "opening"}, {"yw", "page"}}));
    QVERIFY(package);
    const content::WorkingFiles files(folders.workingFolder());
    // The results are kept and checked after the current folder is restored, because a failing
    // QVERIFY returns at once.
    const bool movie = files.extractMovie(package.get(), "Flash0");
    const bool page = files.extractPage(package.get(), "yw");
    QDir::setCurrent(here);
    QVERIFY(!movie);
    QVERIFY(!page);
    QVERIFY(QDir(victim).isEmpty());
    QVERIFY(!QFileInfo::exists(p.dir.filePath("tmp.swf")));
    QVERIFY(!QFileInfo::exists(p.dir.filePath("tmp.htm")));
}

void TestProgramFolders::installedFolderFromTheProgram() {
    // The installed data folder is found from where the program runs, so an
    // install into any prefix finds its own content.
    const FolderPlaces places = ProgramFolders::placesOfThisRun();
    QCOMPARE(places.program, QCoreApplication::applicationDirPath());
    QCOMPARE(places.installed, QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tovalin"));
    QVERIFY(places.userData.endsWith("/tovalin"));
    QVERIFY(places.cache.endsWith("/tovalin"));
}

QTEST_GUILESS_MAIN(TestProgramFolders)
#include "test_program_folders.moc"
