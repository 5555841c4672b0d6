/*
 * Loads the lesson pictures from the embedded resources: the background once, a button picture
 * anew at each call, with its white masked out.
 */
#include "LessonPictures.h"

#include <QBitmap>
#include <QImage>

namespace lesson {

QPixmap lessonBackground() {
    // Loaded on the first call, which must come after the QGuiApplication is made.
    static const QPixmap picture(QStringLiteral(":/lesson/background.jpg"));
    return picture;
}

QPixmap buttonPicture(ButtonPicture which) {
    const char* name = "exit";
    switch (which) {
    case ButtonPicture::Continuous:
        name = "continuous";
        break;
    case ButtonPicture::Previous:
        name = "previous";
        break;
    case ButtonPicture::Next:
        name = "next";
        break;
    case ButtonPicture::Explanation:
        name = "explanation";
        break;
    case ButtonPicture::Exit:
        name = "exit";
        break;
    }
    QPixmap picture(QStringLiteral(":/lesson/%1.png").arg(QLatin1StringView(name)));
    // A picture that failed to load goes back null, and buttonIcon passes it on unscaled.
    if (picture.isNull()) return picture;
    // The ground is white; every pure white pixel is left out when drawn.
    picture.setMask(picture.createMaskFromColor(Qt::white, Qt::MaskInColor));
    return picture;
}

} // namespace lesson
