/*
 * Reads the text description of a category and builds the content package from it.
 * parsePackageSource checks the text and fills a PackageSource; buildPackage then makes a movie of
 * the opening and of each lesson, adds them as resources with the lesson list and the optional
 * page, and has the writer join them into one module. On failure both return nothing and put the
 * reason in `error` if the caller gave one.
 */
#include "LessonPackage.h"

#include "AnsiCodePage.h"
#include "PackageWriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace lesson {

QString decodeText(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes. One error anywhere sends the whole input to the other code page, so the two are never
    // mixed; UTF-8 goes first because GBK text seldom happens to be valid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return content::AnsiCodePage::toUnicode(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

namespace {

bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

} // namespace

std::optional<PackageSource> parsePackageSource(const QString& text, QString* error) {
    PackageSource source;
    static const QRegularExpression header(QStringLiteral("^\\[([^\\]]+)\\]\\s*(.*)$"));
    static const QRegularExpression setting(QStringLiteral("^([A-Za-z]+)\\s*:\\s*(.*)$"));
    // CR LF must stand first in the pattern: otherwise it would count as two line ends and the
    // numbers in the messages would be wrong.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (int number = 1; number <= lines.size(); ++number) {
        const QString line = lines[number - 1].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (const auto m = header.match(line); m.hasMatch()) {
            const QString name = m.captured(1).trimmed();
            // The list resource writes "name,caption", so a comma in the name would move the
            // split. The caption may hold commas.
            if (name.contains(QLatin1Char(',')) || name.isEmpty()) {
                fail(error,
                     QStringLiteral("line %1: a lesson's resource name can hold no comma").arg(number));
                return std::nullopt;
            }
            for (const LessonSource& l : source.lessons) {
                if (l.resource.compare(name, Qt::CaseInsensitive) == 0) {
                    fail(error,
                         QStringLiteral("line %1: lesson \"%2\" comes twice (names ignore letter case)")
                             .arg(number)
                             .arg(name));
                    return std::nullopt;
                }
            }
            source.lessons.push_back({name, {m.captured(2).trimmed(), {}}});
            continue;
        }
        // Settings count only before the first lesson; after it, a line such as "voice: x" is a
        // line of the verse. Keys ignore letter case, and a repeated one replaces the earlier
        // value.
        if (source.lessons.empty()) {
            const auto m = setting.match(line);
            if (!m.hasMatch()) {
                fail(error, QStringLiteral("line %1: expected \"key: value\" or a \"[name] caption\" line")
                                .arg(number));
                return std::nullopt;
            }
            const QString key = m.captured(1).toLower(), value = m.captured(2).trimmed();
            if (key == QLatin1String("voice")) {
                source.voice = value;
            } else if (key == QLatin1String("opening")) {
                // "A | B | C" gives the title A and the lines B and C. An empty value still splits
                // into one empty part, so takeFirst has something to take and the title stays
                // empty.
                QStringList parts = value.split(QLatin1Char('|'));
                for (QString& p : parts)
                    p = p.trimmed();
                source.opening.title = parts.takeFirst();
                source.opening.lines = parts;
            } else if (key == QLatin1String("yw")) {
                source.explanationFile = value;
            } else {
                fail(error, QStringLiteral("line %1: unknown setting \"%2\"").arg(number).arg(key));
                return std::nullopt;
            }
            continue;
        }
        source.lessons.back().verse.lines << line;
    }
    if (source.lessons.empty()) {
        fail(error, QStringLiteral("no lessons (a lesson begins with a \"[name] caption\" line)"));
        return std::nullopt;
    }
    // Checked at the end, since a lesson's lines are complete only when the next header or the end
    // of the text is reached.
    for (const LessonSource& l : source.lessons) {
        if (l.verse.lines.isEmpty()) {
            fail(error, QStringLiteral("lesson \"%1\" has no lines").arg(l.resource));
            return std::nullopt;
        }
    }
    return source;
}

QByteArray lessonListBytes(const PackageSource& source) {
    QByteArray out;
    for (const LessonSource& l : source.lessons)
        out += content::AnsiCodePage::fromUnicode(l.resource + QLatin1Char(',') + l.verse.title) + "\r\n";
    return out;
}

std::optional<PackageBuild> buildPackage(const PackageSource& source, const QString& sourceDir,
                                         const swfwrite::GlyphFont& font, bool speech,
                                         const MovieOptions& options, QString* error,
                                         const std::function<void(const QString&)>& progress) {
    using content::PackageResource;
    using content::ResourceId;
    PackageBuild build;
    content::PackageWriter writer;
    auto movieOf = [&](const Verse& verse) {
        const Narration narration = speech ? narrate(verse, source.voice) : melody(verse);
        LessonMovie movie = buildLessonMovie(verse, narration, font, options);
        if (progress)
            progress(QStringLiteral("%1: %2 frames, %3 s, %4 bytes, %5")
                         .arg(verse.title)
                         .arg(movie.frames)
                         .arg(movie.seconds, 0, 'f', 1)
                         .arg(movie.swf.size())
                         .arg(narration.source));
        return movie;
    };
    const ResourceId raw = ResourceId::number(content::RT_RCDATA);
    writer.add({raw, ResourceId::name(QStringLiteral("list")), 0x0804, lessonListBytes(source)});
    Verse opening = source.opening;
    // Needs at least one lesson, which parsePackageSource ensures; front() on an empty list is
    // undefined.
    if (opening.title.isEmpty()) opening.title = source.lessons.front().verse.title;
    build.movies.push_back(movieOf(opening));
    writer.add({raw, ResourceId::name(QStringLiteral("Flash0")), 0x0804, build.movies.back().swf});
    for (const LessonSource& l : source.lessons) {
        build.movies.push_back(movieOf(l.verse));
        writer.add({raw, ResourceId::name(l.resource), 0x0804, build.movies.back().swf});
    }
    if (!source.explanationFile.isEmpty()) {
        // filePath joins a relative name to sourceDir and returns an absolute one as it stands.
        QFile page(QDir(sourceDir).filePath(source.explanationFile));
        if (!page.open(QIODevice::ReadOnly)) {
            fail(error, QStringLiteral("%1: cannot read the explanation page").arg(page.fileName()));
            return std::nullopt;
        }
        // Pages are stored in GBK, as the browser control of the lesson
        // window reads them; the page itself should say so in its meta tag.
        writer.add({raw, ResourceId::name(QStringLiteral("yw")), 0x0804,
                    content::AnsiCodePage::fromUnicode(decodeText(page.readAll()))});
    }
    QString why;
    build.module = writer.build(&why);
    // An empty module is taken as the writer's sign of failure; the movies already made are then
    // dropped with `build`.
    if (build.module.isEmpty()) {
        fail(error, why);
        return std::nullopt;
    }
    return build;
}

} // namespace lesson
