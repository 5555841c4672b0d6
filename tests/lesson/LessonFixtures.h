#pragma once
// What the lesson window tests share: a scripted movie surface and a folder
// with packages made by the package writer.
#include "FlashControl.h"
#include "LessonCategories.h"
#include "LessonMessages.h"
#include "PackageWriter.h"
#include "Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

// A category of the lesson table by its key; a wrong key stops the test.
inline const lesson::LessonCategory& category(const QString& key) {
    const lesson::LessonCategory* found = lesson::findLessonCategory(key);
    if (!found) qFatal("no category %s", qPrintable(key));
    return *found;
}

// Records every call; frame values come from a script so that a test can
// tell which read a value came from.
class ScriptedFlash : public QWidget, public FlashControl {
public:
    explicit ScriptedFlash(QWidget* parent = nullptr) : QWidget(parent) {}

    void setMovie(const QString& fullPath) override {
        log.push_back(QStringLiteral("movie"));
        paused = false; // loading ends a pause
        moviePaths.push_back(fullPath);
        QFile file(fullPath);
        movies.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>"));
        if (failAll) throw std::runtime_error("surface failure");
    }
    void play() override {
        log.push_back(QStringLiteral("play"));
        ++plays;
        if (failAll) throw std::runtime_error("surface failure");
    }
    int currentFrame() const override {
        log.push_back(QStringLiteral("current"));
        if (failAll || failReads) throw std::runtime_error("no frame");
        if (!currentReads.empty()) {
            current = currentReads.front();
            currentReads.pop_front();
        }
        return current;
    }
    int totalFrames() const override {
        log.push_back(QStringLiteral("total"));
        if (failAll || failReads) throw std::runtime_error("no frame");
        return total;
    }
    void gotoFrame(int frame) override {
        log.push_back(QStringLiteral("goto %1").arg(frame));
        gotos.push_back(frame);
        current = frame;
        if (failAll) throw std::runtime_error("surface failure");
    }
    void setBackgroundColor(int rgb) override {
        log.push_back(QStringLiteral("background %1").arg(rgb));
        background = rgb;
    }
    void setMenu(bool enabled) override {
        log.push_back(QStringLiteral("menu %1").arg(enabled));
        menu = enabled;
    }
    QWidget* widget() override { return this; }
    void setPaused(bool on) override {
        log.push_back(QStringLiteral("paused %1").arg(on));
        paused = on;
    }
    bool isPaused() const override { return paused; }

    mutable QStringList log;
    bool paused = false;
    mutable std::deque<int> currentReads; // successive currentFrame() answers
    mutable int current = 0;
    int total = 0;
    bool failAll = false;
    bool failReads = false;
    int plays = 0;
    int background = -1;
    bool menu = true;
    std::vector<int> gotos;
    QStringList moviePaths;
    std::vector<QByteArray> movies; // the bytes of each movie file when it was handed over
};

// A folder with lesson packages.
class PackageFolder {
public:
    // The settings (volume, last lessons) live in the folder too, so that
    // every test starts from none.
    PackageFolder() {
        QVERIFY_ok = dir.isValid();
        lesson::setPreferencesFile(path(QStringLiteral("Tovalin.conf")));
    }
    ~PackageFolder() { lesson::setPreferencesFile({}); }

    // A package with "list", "Flash0", "yw" and one movie per lesson name;
    // movies hold "movie <name>".
    static content::PackageWriter lessonPackage(const QByteArray& list, const QList<QByteArray>& lessons,
                                                bool withFlash0 = true, bool withList = true) {
        content::PackageWriter writer;
        const auto rcdata = content::ResourceId::number(content::RT_RCDATA);
        auto add = [&](const QByteArray& name, const QByteArray& data) {
            writer.add({rcdata, *content::ResourceId::fromAnsi(name), 0x0804, data});
        };
        if (withList) add("list", list);
        if (withFlash0) add("Flash0", "movie Flash0");
        add("yw", "<html><body>page</body></html>");
        for (const QByteArray& lesson : lessons)
            add(lesson, "movie " + lesson);
        return writer;
    }

    bool write(const QString& fileName, const content::PackageWriter& writer) const {
        QString error;
        return writer.write(path(fileName), &error);
    }
    bool writeRaw(const QString& fileName, const QByteArray& bytes) const {
        QFile file(path(fileName));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    QString folder() const { return dir.path(); }

    QTemporaryDir dir;
    bool QVERIFY_ok = false;
};

// Message boxes recorded instead of shown, for the life of the object.
class RecordedBoxes {
public:
    RecordedBoxes() {
        lesson::setMessageBoxHook([this](const lesson::MessageBoxRequest& box) {
            boxes.push_back(box);
            if (onBox) onBox(box);
        });
    }
    ~RecordedBoxes() { lesson::setMessageBoxHook({}); }
    QStringList texts() const {
        QStringList out;
        for (const auto& box : boxes)
            out << box.caption + QLatin1Char('|') + box.text;
        return out;
    }
    std::vector<lesson::MessageBoxRequest> boxes;
    std::function<void(const lesson::MessageBoxRequest&)> onBox;
};

// The five lessons that most tests use: "a1" ... "a4" and a line without a
// comma in the middle.
inline const QByteArray kFiveLines =
    "a1,first\r\na2,second, with a comma\r\nnocomma\r\na4,fourth\r\na5,fifth";
inline const QList<QByteArray> kFiveLessons = {"a1", "a2", "a4", "a5", "nocomma"};
