#pragma once
// The pictures of the lesson windows and the translation viewer: one 800 x 600
// background and the five 32 x 32 button pictures, drawn on white, with white
// shown as transparent (as the old button glyphs were).
#include <QPixmap>

namespace lesson {

enum class ButtonPicture { Continuous, Previous, Next, Explanation, Exit };

QPixmap lessonBackground();
QPixmap buttonPicture(ButtonPicture which);

} // namespace lesson
