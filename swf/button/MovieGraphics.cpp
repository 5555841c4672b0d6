#include "swf/button/MovieGraphics.h"

namespace swf {

void MovieGraphics::setMovie(const Movie* movie) {
    m_bitmaps.setMovie(movie);
    m_texts.setMovie(movie);
}

void MovieGraphics::attach(PainterRenderer& painter, DisplayListRenderer& renderer) {
    painter.setBitmapProvider(this);
    renderer.setCharacterDrawer(this);
}

QImage MovieGraphics::bitmap(uint16_t characterId) {
    return m_bitmaps.bitmap(characterId);
}

bool MovieGraphics::draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
                         const ColorTransform& colors, Renderer& renderer) {
    return m_texts.draw(character, object, toDevice, colors, renderer);
}

} // namespace swf
