#pragma once
// Everything a painter needs beyond vector shapes for one movie: its
// bitmaps for bitmap fills, and the drawing of the characters the core
// engine keeps as bytes (static and edit texts, buttons).
//
//   swf::MovieGraphics graphics;
//   graphics.setMovie(&movie);
//   graphics.attach(painter, displayListRenderer);
#include "swf/bitmap/BitmapLibrary.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/PainterRenderer.h"
#include "swf/text/TextDrawer.h"

namespace swf {

class MovieGraphics : public BitmapProvider, public CharacterDrawer {
public:
    void setMovie(const Movie* movie);
    void attach(PainterRenderer& painter, DisplayListRenderer& renderer);

    QImage bitmap(uint16_t characterId) override;
    bool draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
              const ColorTransform& colors, Renderer& renderer) override;

    BitmapLibrary& bitmaps() { return m_bitmaps; }
    TextDrawer& texts() { return m_texts; }

private:
    BitmapLibrary m_bitmaps;
    TextDrawer m_texts;
};

} // namespace swf
