#include "swf/player/LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace swf {

std::optional<std::string> localFile(const std::string& folder, const std::string& url, std::string* why) {
    auto refuse = [why](const char* reason) -> std::optional<std::string> {
        if (why) *why = reason;
        return std::nullopt;
    };
    QString u = QString::fromStdString(url);
    const qsizetype query = u.indexOf('?');
    if (query >= 0) u.truncate(query);
    if (u.isEmpty()) return refuse("no file named");
    // Any scheme (http:, https:, ftp:, file: ...) or drive is a place the
    // player does not reach.
    const qsizetype colon = u.indexOf(':');
    if (colon >= 0) return refuse("the player reaches no network and no other folder");
    if (u.startsWith('/') || u.startsWith('\\')) return refuse("absolute paths leave the movie's folder");
    const QStringList parts = u.split(QRegularExpression("[/\\\\]"), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == "..") return refuse("the path leaves the movie's folder");
    if (folder.empty()) return refuse("the movie has no folder");
    const QDir dir(QString::fromStdString(folder));
    const QString base = QFileInfo(dir.absolutePath()).canonicalFilePath();
    const QFileInfo file(dir.filePath(parts.join('/')));
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() || !file.isFile()) return refuse("no such file next to the movie");
    // A link inside the folder may still point out of it.
    if (base.isEmpty() || !real.startsWith(base + '/')) return refuse("the path leaves the movie's folder");
    return real.toStdString();
}

} // namespace swf
