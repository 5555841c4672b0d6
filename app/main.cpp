// Program entry of Tovalin.
#include "Main.h"
#include "LessonWindowFactory.h"

#include "MemorySound.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Qt's own event dispatcher: its "about to block" signal is the idle
    // moment at which the launcher's icons learn that the pointer came or went.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    SilentSoundPlayer sound;
    launcher::PlaceholderLessonWindowFactory lessons;
    launcher::LauncherServices services;
    services.sound = &sound;
    services.lessons = &lessons;
    return launcher::runApplication(services);
}
