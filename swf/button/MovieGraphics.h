#pragma once
// Everything a painter needs beyond vector shapes for one movie: its
// bitmaps for bitmap fills, and the drawing of the characters the core
// engine keeps as bytes (static and edit texts, buttons in the state the
// pointer gives them).
//
//   swf::MovieGraphics graphics;
//   graphics.setMovie(&movie);
//   graphics.attach(painter, displayListRenderer);
#include "swf/bitmap/BitmapLibrary.h"
#include "swf/button/Button.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/PainterRenderer.h"
#include "swf/text/TextDrawer.h"
#include "swf/video/VideoLibrary.h"

#include <map>

namespace swf {

class MovieGraphics : public BitmapProvider, public CharacterDrawer {
public:
    void setMovie(Movie* movie);
    void attach(PainterRenderer& painter, DisplayListRenderer& renderer);

    QImage bitmap(uint16_t characterId) override;
    bool draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
              const ColorTransform& colors, Renderer& renderer) override;
    uint64_t contentKey(const RawCharacter& character, const DisplayObject& object) override;

    BitmapLibrary& bitmaps() { return m_bitmaps; }
    TextDrawer& texts() { return m_texts; }
    ButtonController& buttons() { return m_buttons; }
    video::VideoLibrary& videos() { return m_videos; }

private:
    // Draws a character of the dictionary as it first shows (sprites with
    // their first frame, buttons up), for the records of buttons.
    void drawDefinition(uint16_t id, const QTransform& toDevice, const ColorTransform& colors, Renderer& renderer,
                        int nesting);
    void drawButton(const ButtonDef& button, ButtonState state, const QTransform& toDevice,
                    const ColorTransform& colors, Renderer& renderer, int nesting);
    const ShapeGeometry& geometryOf(const Shape& shape);

    Movie* m_movie = nullptr;
    uint64_t m_serial = 0;
    BitmapLibrary m_bitmaps;
    TextDrawer m_texts;
    ButtonController m_buttons;
    video::VideoLibrary m_videos;
    std::map<const Shape*, ShapeGeometry> m_shapes;
};

} // namespace swf
