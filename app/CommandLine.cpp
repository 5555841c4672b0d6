/*
 * Answers the options that print something and exit instead of opening the launcher.
 * isCommandLineRequest scans the raw arguments for such an option; runCommandLine then parses them
 * properly and picks the text and the exit code: 0 for an answered request, 1 when content or a
 * working folder is missing, 2 for arguments it can't serve. Answers go to stdout, parse errors to
 * stderr.
 */
#include "CommandLine.h"

#include "LessonCategories.h"
#include "ProgramFolders.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#ifndef TOVALIN_VERSION
#define TOVALIN_VERSION "0"
#endif

namespace launcher {

namespace {

// Compared as whole strings, so "--list-content=x" is not a match. An option added to the parser
// in runCommandLine needs its spellings here too, or isCommandLineRequest won't see it.
const char* const kRequests[] = {"--help", "-h", "--help-all", "--version", "-v", "--list-content"};

void print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

// Where each package and "Main.dll" is found, and where working files go.
// Exit code 1 when something is missing.
int listContent() {
    const content::ProgramFolders& folders = content::ProgramFolders::current();
    print(QStringLiteral("content folders, searched in this order:\n"));
    const content::FolderPlaces& places = folders.places();
    const std::pair<const char*, QString> named[] = {
        {"program", places.program}, {"user", places.userData}, {"installed", places.installed}};
    const QStringList existing = folders.contentFolders();
    for (const auto& [what, path] : named)
        print(QStringLiteral("  %1\t%2%3\n")
                  .arg(QLatin1String(what), path,
                       existing.contains(path) ? QString() : QStringLiteral(" (absent)")));
    QStringList names{QStringLiteral("Main.dll")};
    for (const lesson::LessonCategory& category : lesson::lessonCategories())
        names.append(category.packageFile);
    int missing = 0;
    for (const QString& name : names) {
        const QString found = folders.findContent(name);
        if (found.isEmpty()) ++missing;
        print(QStringLiteral("%1\t%2\n").arg(name, found.isEmpty() ? QStringLiteral("missing") : found));
    }
    const QString working = folders.workingFolder();
    print(QStringLiteral("working files\t%1\n")
              .arg(working.isEmpty() ? QStringLiteral("none (%1)").arg(folders.workingFolderProblem())
                                     : working));
    // Both must hold for 0: with every package found but no working folder the code is still 1.
    return missing == 0 && !working.isEmpty() ? 0 : 1;
}

} // namespace

bool isCommandLineRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* request : kRequests) {
            if (std::strcmp(argv[i], request) == 0) return true;
        }
    }
    return false;
}

int runCommandLine(const QStringList& arguments) {
    QCoreApplication::setApplicationName(QStringLiteral("tovalin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVALIN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tovalin: young children learn to recite Chinese classics, Tang poems and nursery rhymes.\n"
        "Started without options it opens the full-screen launcher.\n\n"
        "Content packages and Main.dll are looked up in the program's folder, then in\n"
        "$XDG_DATA_HOME/tovalin (~/.local/share/tovalin), then in the installed share/tovalin.\n\n"
        "In a lesson window: Space pauses and resumes, + and - set the volume, M mutes.\n"
        "In the launcher: the arrow keys move between the icons, Enter or Space opens one."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption list(
        QStringLiteral("list-content"),
        QStringLiteral("Print where each content package is found and where working "
                       "files go, then exit (1 when something is missing)."));
    parser.addOption(list);
    // parse() reports a bad option by returning false, where process() would end the program
    // itself; so "--version --bogus" prints the error and returns 2, not the version.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "tovalin: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // Help wins over version, and version over the content list, when several are given. The
    // option addHelpOption returns does not cover --help-all, so that is asked for by name.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        print(parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(QStringLiteral("tovalin %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (parser.isSet(list)) return listContent();
    // Reached when the parser sees no option set, as for "-- --help": the raw scan matches it, but
    // after "--" the parser takes it as a plain argument.
    print(parser.helpText());
    return 2;
}

} // namespace launcher
