// Feeds arbitrary bytes to the launcher's picture decoders: the animated GIF
// reader (block walk and Qt's frame composition) and the cursor file reader
// (CUR and ANI). Neither may crash, hang or read outside the bytes.
#include "CursorFile.h"
#include "GifAnimation.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // QImage and the cursor pixmaps want an application object.
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_picture_decoders";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto animation = controls::GifAnimation::fromData(QByteArray(bytes))) (void)animation->frameCount();
    if (auto cursor = cursorfile::readCursorFile(bytes)) (void)cursor->frames.size();
    return 0;
}
