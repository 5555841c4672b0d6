/*
 * Passes the arguments after the program name to pack::run.
 */
#include "PackCommands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    return pack::run(args);
}
