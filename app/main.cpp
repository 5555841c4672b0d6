// Program entry of Tovalin.
#include "Main.h"
#include "CategoryLessonWindows.h"
#include "CommandLine.h"

#include "AudioOutput.h"
#include "CueSoundPlayer.h"
#include "Preferences.h"
#include "surface/MovieSurface.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Qt's own event dispatcher: its "about to block" signal is the idle
    // moment at which the launcher's icons learn that the pointer came or went.
    qputenv("QT_NO_GLIB", "1");
    // --help, --version and --list-content answer without a display.
    if (launcher::isCommandLineRequest(argc, argv)) {
        QCoreApplication app(argc, argv);
        return launcher::runCommandLine(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    // One audio path for the whole run: the device when there is one, else
    // a silent output that keeps time.
    tovalin::audio::AudioPath audio;
    tovalin::audio::CueSoundPlayer sound(audio.mixer());
    MovieSurface::setAudioPath(&audio);
    // The volume and mute the grown-up set last time, for every sound.
    lesson::setSoundLevelOutput([&audio](double gain) { audio.setVolume(gain); });
    lesson::applySoundLevel(lesson::loadSoundLevel());
    launcher::CategoryLessonWindows lessons;
    launcher::LauncherServices services;
    services.sound = &sound;
    services.lessons = &lessons;
    const int code = launcher::runApplication(services);
    lesson::setSoundLevelOutput({});
    return code;
}
