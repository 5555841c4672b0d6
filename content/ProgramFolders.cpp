/*
 * Turns the executable's location and the user's environment into an ordered search path for
 * reading and one folder for writing. placesOfThisRun() only gathers candidate paths;
 * contentFolders() checks at each call which of them exist, and findContent() walks that list.
 * workingFolder() instead settles once per object: it tries the program folder, then the runtime
 * and cache folders through ensurePrivateFolder(), and remembers the outcome. The process-wide
 * object is built on the first current() call unless setCurrent() has supplied one.
 */
#include "ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TOVALIN_INSTALLED_DATA_FROM_BIN
#define TOVALIN_INSTALLED_DATA_FROM_BIN "../share/tovalin"
#endif

namespace content {

namespace {

std::optional<ProgramFolders>& currentSetting() {
    static std::optional<ProgramFolders> folders;
    return folders;
}

QString underFolder(const QString& base, const char* name) {
    // An empty base must stay empty, or the join would give "/tovalin" at the file system root.
    // cleanPath folds the dots: "/opt/t/bin" with "../share/tovalin" becomes
    // "/opt/t/share/tovalin".
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(name));
}

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

ProgramFolders::ProgramFolders(FolderPlaces places) : m_places(std::move(places)) {}

ProgramFolders ProgramFolders::single(const QString& folder) {
    FolderPlaces places;
    places.program = folder;
    return ProgramFolders(places);
}

FolderPlaces ProgramFolders::placesOfThisRun() {
    FolderPlaces places;
    places.program =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    places.userData =
        underFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), "tovalin");
    places.installed = underFolder(places.program, TOVALIN_INSTALLED_DATA_FROM_BIN);
    places.runtime = underFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), "tovalin");
    places.cache =
        underFolder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), "tovalin");
    return places;
}

const ProgramFolders& ProgramFolders::current() {
    std::optional<ProgramFolders>& folders = currentSetting();
    if (!folders) folders.emplace(placesOfThisRun());
    return *folders;
}

// Storing nullopt destroys the held object, so a reference obtained earlier from current() must
// not be used afterwards.
void ProgramFolders::setCurrent(std::optional<ProgramFolders> folders) {
    currentSetting() = std::move(folders);
}

QStringList ProgramFolders::contentFolders() const {
    QStringList folders;
    for (const QString& folder : {m_places.program, m_places.userData, m_places.installed}) {
        if (!isFolder(folder)) continue;
        // Comparing canonical paths drops a folder reached a second time through a link, while the
        // list keeps the path as it was given.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        bool seen = false;
        for (const QString& earlier : folders)
            seen = seen || QFileInfo(earlier).canonicalFilePath() == canonical;
        if (!seen) folders.append(folder);
    }
    return folders;
}

QString ProgramFolders::findContent(const QString& name) const {
    // A slash would let the name lead out of the folder being searched.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    for (const QString& folder : contentFolders()) {
        const QDir dir(folder);
        if (QFileInfo(dir.filePath(name)).isFile()) return dir.filePath(name);
        // The looser match is tried before moving on, so a differently cased file in this folder
        // beats an exact match in a later one.
        const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
        }
    }
    return {};
}

bool ProgramFolders::programFolderTakesWorkingFiles() const {
    if (!isFolder(m_places.program)) return false;
    // An installed program's bin folder is never written in, not even by root.
    if (isFolder(m_places.installed)) return false;
    return ::access(QFile::encodeName(m_places.program).constData(), W_OK | X_OK) == 0;
}

QString ProgramFolders::workingFolder() const {
    // An empty result is remembered too, so a refusal is not retried on this object.
    if (m_working) return *m_working;
    m_problem.clear();
    if (programFolderTakesWorkingFiles()) {
        m_working = m_places.program;
        return *m_working;
    }
    for (const QString& candidate : {m_places.runtime, m_places.cache}) {
        if (candidate.isEmpty()) continue;
        const QString problem = ensurePrivateFolder(candidate);
        if (problem.isEmpty()) {
            m_working = candidate;
            return *m_working;
        }
        // Stays set when the next candidate is accepted, so a non-empty problem does not by itself
        // mean failure.
        m_problem = problem;
    }
    m_working = QString();
    return *m_working;
}

QString ProgramFolders::ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const QString parent = QFileInfo(path).path();
    // The parents are ordinary folders of the user's (~/.cache); only the
    // last one is the program's own.
    if (!QDir().mkpath(parent)) return QStringLiteral("cannot create %1").arg(parent);
    // EEXIST is not yet success: what already stands there must pass the same checks as a new
    // folder.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    // Opened without following a link, the checks below are about the
    // folder itself and not something a link points to.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return QStringLiteral("%1 is a symbolic link or no folder").arg(path);
        return QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st {};
    QString problem;
    // Ownership is tested before the mode is changed. Mode 0755 & 0077 leaves 0055, so fchmod cuts
    // it to 0700; mode 0700 leaves 0 and is not touched. Using fd keeps the checks and the change
    // on one folder even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = QStringLiteral("%1 is no folder").arg(path);
    } else if (st.st_uid != ::geteuid()) {
        problem = QStringLiteral("%1 belongs to another user").arg(path);
    } else if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) {
        problem = QStringLiteral("cannot make %1 private").arg(path);
    }
    ::close(fd);
    return problem;
}

} // namespace content
