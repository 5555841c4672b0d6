#include "Preferences.h"

#include <QSettings>

#include <algorithm>
#include <memory>

namespace lesson {

namespace {

QString& fileOverride() {
    static QString path;
    return path;
}

SoundLevelOutput& output() {
    static SoundLevelOutput out;
    return out;
}

std::unique_ptr<QSettings> openSettings() {
    if (!fileOverride().isEmpty()) return std::make_unique<QSettings>(fileOverride(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Tovalin"), QStringLiteral("Tovalin"));
}

QString lessonKey(const char* categoryKey) {
    return QStringLiteral("lastLesson/") + QString::fromLatin1(categoryKey);
}

} // namespace

SoundLevel loadSoundLevel() {
    const auto settings = openSettings();
    SoundLevel level;
    level.volume = std::clamp(settings->value(QStringLiteral("sound/volume"), 100).toInt(), 0, 100);
    level.muted = settings->value(QStringLiteral("sound/muted"), false).toBool();
    return level;
}

void saveSoundLevel(const SoundLevel& level) {
    const auto settings = openSettings();
    settings->setValue(QStringLiteral("sound/volume"), level.volume);
    settings->setValue(QStringLiteral("sound/muted"), level.muted);
}

int loadLastLesson(const char* categoryKey) {
    bool ok = false;
    const int line = openSettings()->value(lessonKey(categoryKey), -1).toInt(&ok);
    return ok ? line : -1;
}

void saveLastLesson(const char* categoryKey, int line) {
    openSettings()->setValue(lessonKey(categoryKey), line);
}

void setPreferencesFile(const QString& path) {
    fileOverride() = path;
}

void setSoundLevelOutput(SoundLevelOutput out) {
    output() = std::move(out);
}

void applySoundLevel(const SoundLevel& level) {
    if (output()) output()(level.gain());
}

} // namespace lesson
