#pragma once
// Screens for the offscreen platform, set up before the application starts.
// The first is the platform's usual 800 x 600 screen, so that tests written
// for it keep their primary screen; the others are larger, of another shape,
// or have two device pixels to a pixel.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace faketest {

struct FakeScreen {
    const char* name;
    QSize size; // in pixels; a screen of ratio 2 has twice as many device pixels each way
    int dpr;
};

// The platform lists its screens in the order of their names: the numbers
// keep the usual one first, the primary screen.
inline constexpr FakeScreen kFakeScreens[] = {
    {"0 usual", {800, 600}, 1},      {"1 full HD", {1920, 1080}, 1}, {"2 4K", {3840, 2160}, 1},
    {"3 portrait", {1024, 1280}, 1}, {"4 dense", {1280, 800}, 2},
};

// The screen of that name; null (and a failed check) when the platform did
// not take the description.
inline QScreen* fakeScreen(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name) return screen;
    qWarning("no screen %s", qPrintable(name));
    return nullptr;
}

// The test's main: the screens side by side, left to right.
template <class Test> int runOnFakeScreens(int argc, char** argv) {
    QTemporaryDir dir;
    QByteArray json = R"({"synthesizeToplevelWindowDecorations": false, "screens": [)";
    int x = 0;
    for (const FakeScreen& screen : kFakeScreens) {
        if (x > 0) json += ',';
        json += QStringLiteral(R"({"name": "%1", "x": %2, "y": 0, "width": %3, "height": %4, )"
                               R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %5})")
                    .arg(QLatin1String(screen.name))
                    .arg(x)
                    .arg(screen.size.width())
                    .arg(screen.size.height())
                    .arg(screen.dpr)
                    .toUtf8();
        x += screen.size.width();
    }
    json += "]}";
    const QString path = dir.filePath(QStringLiteral("screens.json"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace faketest
