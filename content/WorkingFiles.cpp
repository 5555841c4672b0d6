#include "WorkingFiles.h"

#include "ProgramFolders.h"
#include "ResourceModule.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace content {

WorkingFiles::WorkingFiles(QString folder) : m_folder(std::move(folder)) {}

WorkingFiles WorkingFiles::ofThisRun() { return WorkingFiles(ProgramFolders::current().workingFolder()); }

QString WorkingFiles::pathOf(const QString& bareName) const { return QDir(m_folder).filePath(bareName); }

bool WorkingFiles::fileExists(const QString& bareName) const {
    struct stat st {};
    if (::lstat(QFile::encodeName(pathOf(bareName)).constData(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

namespace {

void deleteFile(const QString& path) {
    // A missing file is no error, and a failure is ignored: the copy goes on.
    ::unlink(QFile::encodeName(path).constData());
}

// Creates (or truncates) the target for writing. A symbolic link planted at
// the name is removed rather than followed, so the copy never writes through
// it to some other file; O_NOFOLLOW guards against one planted in between.
int createTarget(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(native.constData());
    return ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool writeAll(int fd, QByteArrayView bytes) {
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Creates the file and writes the bytes; a failed write leaves the partly
// written file in place, closed.
bool writeWorkingFile(const QString& path, QByteArrayView bytes) {
    const int fd = createTarget(path);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

std::optional<QByteArrayView> findRcData(const ResourceModule* module, QByteArrayView ansiName) {
    const auto name = ResourceId::fromAnsi(ansiName);
    if (!name) return std::nullopt;
    return module->lookup(ResourceId::number(RT_RCDATA), *name);
}

} // namespace

bool WorkingFiles::extractMovie(const ResourceModule* module, QByteArrayView ansiName) const {
    if (!module || m_folder.isEmpty()) return false;
    // The resource is found before any file is touched.
    const auto bytes = findRcData(module, ansiName);
    if (!bytes) return false;
    QString target;
    if (fileExists(QString::fromLatin1(kMovieA))) {
        deleteFile(pathOf(QString::fromLatin1(kMovieA)));
        target = QString::fromLatin1(kMovieB);
    } else {
        deleteFile(pathOf(QString::fromLatin1(kMovieB)));
        target = QString::fromLatin1(kMovieA);
    }
    return writeWorkingFile(pathOf(target), *bytes);
}

bool WorkingFiles::extractPage(const ResourceModule* module, QByteArrayView ansiName) const {
    if (!module || m_folder.isEmpty()) return false;
    const auto bytes = findRcData(module, ansiName);
    if (!bytes) return false;
    const QString target = pathOf(QString::fromLatin1(kPage));
    deleteFile(target);
    return writeWorkingFile(target, *bytes);
}

QString WorkingFiles::chooseMovie() const {
    return QString::fromLatin1(fileExists(QString::fromLatin1(kMovieA)) ? kMovieA : kMovieB);
}

} // namespace content
