/*
 * Turns one command line into a build, a listing, an extraction or a lesson dump of a resource
 * package. run handles the options common to the commands, then passes the remaining words and an
 * Io to the function for the first word, whose result becomes the exit status. build gathers
 * resources from a folder or a manifest into a PackageWriter and writes the package once all
 * inputs have been read; the reading commands go through openPackage and query the module it
 * returns. The code page is not passed along but kept by AnsiCodePage, so run sets it before a
 * command touches a name.
 */
#include "PackCommands.h"

#include "AnsiCodePage.h"
#include "LessonList.h"
#include "PackageWriter.h"
#include "ResourceModule.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <map>

namespace pack {

using content::ResourceId;

namespace {

constexpr int kOk = 0;
constexpr int kBadInput = 1;
constexpr int kUsage = 2;

const char* const kHelp =
    "Usage: tovalin-pack COMMAND ...\n"
    "Builds and inspects lesson packages (resource-only 32-bit Windows DLLs).\n"
    "\n"
    "  build OUT.dll DIR         each file of DIR becomes an RT_RCDATA resource named after\n"
    "                            the file without its extension; files in DIR/TYPE/ become\n"
    "                            resources of the named type TYPE (DIR/wav/quit.wav: type\n"
    "                            \"wav\", name \"quit\")\n"
    "  build OUT.dll MANIFEST    one resource per line: FILE[<TAB>NAME[<TAB>TYPE]]; FILE is\n"
    "                            relative to the manifest; NAME defaults to FILE without its\n"
    "                            extension, TYPE to RT_RCDATA; lines starting with # are comments\n"
    "  ls PACKAGE                TYPE<TAB>NAME<TAB>LANGUAGE<TAB>SIZE for every resource\n"
    "  cat PACKAGE NAME [--type TYPE] [-o FILE]\n"
    "                            the resource's bytes on stdout (or in FILE); NAME and TYPE\n"
    "                            are looked up as the program looks them up\n"
    "  lessons PACKAGE           the lesson list: INDEX<TAB>NAME<TAB>CAPTION, UTF-8\n"
    "\n"
    "Names and types: \"#N\" is the number N; RT_RCDATA, RT_ICON and the other RT_ names\n"
    "are the Windows numbered types.\n"
    "Options: --code-page CODEC  the ANSI code page of names and lists (default GB18030,\n"
    "                            which reads GBK)\n"
    "Exit status: 0 success, 1 not found or bad input, 2 wrong usage.\n";

// Holds the Output by reference, so an Io must not outlive the run call that made it. Data goes
// out by byte count and may contain zero bytes; messages get the program prefix and a newline
// here, so callers pass the bare text.
struct Io {
    const Output& o;
    void out(const QByteArray& bytes) const { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), o.out); }
    void err(const QString& text) const {
        const QByteArray line = ("tovalin-pack: " + text + "\n").toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), o.err);
    }
};

// Case is ignored for the RT_ names only: "rt_icon" and "RT_ICON" both give number 3, while "wav"
// is not in the table and goes to fromText as typed. Callers must check for an empty result.
std::optional<ResourceId> parseType(const QString& text) {
    static const std::map<QString, uint16_t> known = {
        {"RT_CURSOR", 1},      {"RT_BITMAP", 2},        {"RT_ICON", 3},      {"RT_MENU", 4},
        {"RT_DIALOG", 5},      {"RT_STRING", 6},        {"RT_FONTDIR", 7},   {"RT_FONT", 8},
        {"RT_ACCELERATOR", 9}, {"RT_RCDATA", 10},       {"RT_MESSAGETABLE", 11},
        {"RT_GROUP_CURSOR", 12}, {"RT_GROUP_ICON", 14}, {"RT_VERSION", 16},  {"RT_DLGINCLUDE", 17},
        {"RT_PLUGPLAY", 19},   {"RT_VXD", 20},          {"RT_ANICURSOR", 21}, {"RT_ANIICON", 22},
        {"RT_HTML", 23},       {"RT_MANIFEST", 24},
    };
    if (const auto it = known.find(text.toUpper()); it != known.end()) return ResourceId::number(it->second);
    return ResourceId::fromText(text);
}

// Pads to four hex digits, so 9 prints as 0x0009 and the column keeps its width.
QString languageText(uint16_t language) { return QStringLiteral("0x%1").arg(language, 4, 16, QLatin1Char('0')); }

// Reports the failure itself; on null the caller has only to return kBadInput.
std::unique_ptr<content::ResourceModule> openPackage(const QString& path, const Io& io) {
    QString error;
    auto module = content::ResourceModule::open(path, &error);
    if (!module) io.err(error);
    return module;
}

// Builds the resource list from a folder: top-level files are RT_RCDATA,
// files of a first-level subfolder take the subfolder's name as their type.
bool collectFolder(const QString& dir, content::PackageWriter& writer, const Io& io) {
    const QDir root(dir);
    // Shared by both folder levels. A false result ends the whole collection after the message has
    // been printed, so one bad file stops the build instead of being left out of the package.
    auto addFile = [&](const QFileInfo& file, const ResourceId& type) {
        // completeBaseName cuts at the last dot: "quit.v2.wav" becomes "quit.v2". A dot file such
        // as ".list" has nothing before that dot and is refused below; since hidden files are
        // listed too, one in the folder fails the build.
        const auto name = ResourceId::fromText(file.completeBaseName());
        if (!name || file.completeBaseName().isEmpty()) {
            io.err(QStringLiteral("%1: no usable resource name").arg(file.filePath()));
            return false;
        }
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            io.err(QStringLiteral("cannot read %1: %2").arg(file.filePath(), in.errorString()));
            return false;
        }
        writer.add({type, *name, 0x0409, in.readAll()});
        return true;
    };
    // Sorting by name fixes the order in which resources reach the writer, whatever order the file
    // system lists them in.
    const auto entries = root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            const auto type = parseType(entry.fileName());
            if (!type) {
                io.err(QStringLiteral("%1: no usable resource type").arg(entry.filePath()));
                return false;
            }
            // Lists files only, so folders nested deeper than DIR/TYPE/ are passed over without a
            // message. The folder name goes through parseType, which lets a folder called RT_ICON
            // supply the numbered type.
            const auto files = QDir(entry.filePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
            for (const QFileInfo& file : files)
                if (!addFile(file, *type)) return false;
        } else if (!addFile(entry, ResourceId::number(content::RT_RCDATA))) {
            return false;
        }
    }
    return true;
}

bool collectManifest(const QString& manifestPath, content::PackageWriter& writer, const Io& io) {
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        io.err(QStringLiteral("cannot read %1: %2").arg(manifestPath, manifest.errorString()));
        return false;
    }
    // FILE entries resolve against the manifest's own folder, not the working directory;
    // QDir::filePath leaves an absolute path as it is.
    const QDir base = QFileInfo(manifestPath).dir();
    int lineNumber = 0;
    while (!manifest.atEnd()) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in an editor.
        ++lineNumber;
        const QString line = QString::fromUtf8(manifest.readLine()).remove(u'\n').remove(u'\r');
        // The # must be the very first character. A line with a space before it is taken as a file
        // name.
        if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
        // Fields are not trimmed, so spaces around a tab belong to the file, name or type.
        // "a.bin<TAB>quit<TAB>wav" gives three fields.
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 3) {
            io.err(QStringLiteral("%1:%2: expected FILE[<TAB>NAME[<TAB>TYPE]]").arg(manifestPath).arg(lineNumber));
            return false;
        }
        const QString filePath = base.filePath(fields[0]);
        // The default drops the folder as well as the extension: "sounds/quit.wav" is named
        // "quit". It applies only when the field is absent; an empty NAME, as in
        // "a.bin<TAB><TAB>wav", is refused below, so a TYPE needs an explicit NAME.
        const QString nameText = fields.size() > 1 ? fields[1] : QFileInfo(fields[0]).completeBaseName();
        const auto name = ResourceId::fromText(nameText);
        const auto type = fields.size() > 2 ? parseType(fields[2]) : ResourceId::number(content::RT_RCDATA);
        if (!name || nameText.isEmpty() || !type) {
            io.err(QStringLiteral("%1:%2: no usable resource name or type").arg(manifestPath).arg(lineNumber));
            return false;
        }
        QFile in(filePath);
        if (!in.open(QIODevice::ReadOnly)) {
            io.err(QStringLiteral("cannot read %1: %2").arg(filePath, in.errorString()));
            return false;
        }
        writer.add({*type, *name, 0x0409, in.readAll()});
    }
    return true;
}

int build(const QStringList& a, const Io& io) {
    // The comma operator prints the message first and then yields the status on its right; the
    // other error returns use the same form.
    if (a.size() != 2) return io.err("build needs OUT.dll and DIR or MANIFEST"), kUsage;
    const QFileInfo source(a[1]);
    content::PackageWriter writer;
    if (source.isDir()) {
        if (!collectFolder(a[1], writer, io)) return kBadInput;
    } else if (source.isFile()) {
        if (!collectManifest(a[1], writer, io)) return kBadInput;
    } else {
        return io.err(QStringLiteral("%1: no such folder or manifest").arg(a[1])), kBadInput;
    }
    // Reached only after every input was collected, so a missing file or bad manifest line leaves
    // OUT.dll untouched.
    QString error;
    if (!writer.write(a[0], &error)) return io.err(error), kBadInput;
    return kOk;
}

int list(const QStringList& a, const Io& io) {
    if (a.size() != 1) return io.err("ls needs PACKAGE"), kUsage;
    const auto module = openPackage(a[0], io);
    if (!module) return kBadInput;
    for (const auto& e : module->entries()) {
        io.out(QStringLiteral("%1\t%2\t%3\t%4\n")
                   .arg(e.type.toDisplayString(), e.name.toDisplayString(), languageText(e.language))
                   .arg(e.size)
                   .toUtf8());
    }
    return kOk;
}

int cat(QStringList a, const Io& io) {
    QString typeText = QStringLiteral("RT_RCDATA");
    QString outPath;
    // Options may stand anywhere among the arguments. Removing a pair shifts the rest down, so i
    // stays put: in "p.dll quit --type wav -o q.wav" it stops at 2, removes two pairs and leaves
    // the two positional words. An option without a value is not removed and makes the count below
    // wrong, which ends in the usage error. If an option is repeated, the last one wins.
    for (int i = 0; i < a.size();) {
        if ((a[i] == "--type" || a[i] == "-o") && i + 1 < a.size()) {
            (a[i] == "--type" ? typeText : outPath) = a[i + 1];
            a.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (a.size() != 2) return io.err("cat needs PACKAGE and NAME"), kUsage;
    const auto type = parseType(typeText);
    const auto name = ResourceId::fromText(a[1]);
    const auto module = openPackage(a[0], io);
    if (!module) return kBadInput;
    // A type or name that could not be parsed is treated like a resource that is absent, with the
    // same message and status.
    const auto bytes = (type && name) ? module->lookup(*type, *name) : std::nullopt;
    if (!bytes) return io.err(QStringLiteral("%1: no resource %2 of type %3").arg(a[0], a[1], typeText)), kBadInput;
    if (outPath.isEmpty()) {
        io.out(bytes->toByteArray());
        // The bytes may still sit in the stdio buffer; flushing here lets a write that fails at
        // this point, on a full disk for example, show in the exit status.
        return std::fflush(io.o.out) == 0 ? kOk : kBadInput;
    }
    QFile out(outPath);
    // A short write counts as a failure too, hence the comparison with the full size.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes->data(), bytes->size()) != bytes->size()) {
        return io.err(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString())), kBadInput;
    }
    return kOk;
}

int lessons(const QStringList& a, const Io& io) {
    if (a.size() != 1) return io.err("lessons needs PACKAGE"), kUsage;
    const auto module = openPackage(a[0], io);
    if (!module) return kBadInput;
    // The lesson list is the RT_RCDATA resource named "list"; a package without it is reported as
    // bad input.
    const auto bytes = module->lookup(ResourceId::number(content::RT_RCDATA), ResourceId::name("list"));
    if (!bytes) return io.err(QStringLiteral("%1: no lesson list (resource \"list\")").arg(a[0])), kBadInput;
    const auto lines = content::parseLessonList(*bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString name = content::AnsiCodePage::toUnicode(lines[i].resourceName());
        // INDEX counts from 0. Name and caption are filled in by one arg call, so a "%3" inside a
        // name is not taken for the caption's place.
        io.out(QStringLiteral("%1\t%2\t%3\n").arg(i).arg(name, lines[i].caption()).toUtf8());
    }
    return kOk;
}

} // namespace

int run(const QStringList& argsIn, const Output& o) {
    const Io io{o};
    QStringList args = argsIn;
    // Taken out before the command word is read, so the option may stand before or after it, and
    // the commands never see the pair.
    if (const int at = args.indexOf("--code-page"); at >= 0) {
        if (at + 1 >= args.size()) return io.err("--code-page needs a codec name"), kUsage;
        if (!content::AnsiCodePage::setName(args[at + 1].toLatin1()))
            return io.err(QStringLiteral("unknown code page %1").arg(args[at + 1])), kUsage;
        args.remove(at, 2);
    }
    // Tested after the code page is removed, so "--code-page GBK" alone also counts as wrong
    // usage. Help that was not asked for goes to the error stream, keeping standard output free
    // for data.
    if (args.isEmpty()) {
        std::fputs(kHelp, o.err);
        return kUsage;
    }
    // Looked for among all the words, so "build --help" prints the help and builds nothing.
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(kHelp, o.out);
        return kOk;
    }
    const QString command = args.takeFirst();
    if (command == "build") return build(args, io);
    if (command == "ls") return list(args, io);
    if (command == "cat") return cat(args, io);
    if (command == "lessons") return lessons(args, io);
    io.err(QStringLiteral("unknown command %1 (see --help)").arg(command));
    return kUsage;
}

} // namespace pack
