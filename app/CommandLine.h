#pragma once
// What `tovalin` does with a command line that asks for something other than
// the launcher: --help, --version, --list-content. These need no display.
#include <QStringList>

#include <optional>

namespace launcher {

// True when the arguments hold one of the command-line options (the
// launcher's own start takes no options).
bool isCommandLineRequest(int argc, char** argv);

// Runs the request with a QCoreApplication in place; returns the exit code.
int runCommandLine(const QStringList& arguments);

} // namespace launcher
