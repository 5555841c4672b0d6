// Feeds the bitmap, font, text and button readers. The first byte picks the
// tag the rest is the body of (after the character id); an input that
// starts like a SWF file is loaded as a whole movie and drawn small, with
// its bitmaps, texts and buttons, and its buttons pointed at and pressed.
#include "swf/bitmap/BitmapDecoder.h"
#include "swf/button/Button.h"
#include "swf/button/MovieGraphics.h"
#include "swf/format/TagParser.h"
#include "swf/text/EditLayout.h"
#include "swf/text/EditText.h"
#include "swf/text/Font.h"
#include "swf/text/MovieFonts.h"
#include "swf/text/StaticText.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void drawMovie(std::span<const uint8_t> bytes) {
    swf::Movie movie;
    if (!movie.load(bytes)) return;
    swf::MovieGraphics graphics;
    graphics.setMovie(&movie);
    for (int frame = 0; frame < 3; ++frame) {
        QImage image(32, 24, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(image);
        swf::DisplayListRenderer renderer;
        graphics.attach(painter, renderer);
        renderer.render(movie, painter, image.size());
        const QPointF centre((movie.stage().xMin + movie.stage().xMax) / 2.0,
                             (movie.stage().yMin + movie.stage().yMax) / 2.0);
        graphics.buttons().pointerDown(centre);
        graphics.buttons().pointerUp(centre);
        movie.advance();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    if (size >= 3 && (in[0] == 'F' || in[0] == 'C' || in[0] == 'Z') && in[1] == 'W' && in[2] == 'S') {
        drawMovie(in);
        return 0;
    }
    if (size < 1) return 0;
    static const uint16_t kTags[] = {
        swf::tags::DefineBits,        swf::tags::DefineBitsJpeg2,     swf::tags::DefineBitsJpeg3,
        swf::tags::DefineBitsJpeg4,   swf::tags::DefineBitsLossless,  swf::tags::DefineBitsLossless2,
        swf::tags::DefineFont,        swf::tags::DefineFont2,         swf::tags::DefineFont3,
        swf::tags::DefineText,        swf::tags::DefineText2,         swf::tags::DefineEditText,
        swf::tags::DefineButton,      swf::tags::DefineButton2,
    };
    const uint16_t code = kTags[in[0] % std::size(kTags)];
    const auto body = in.subspan(1);
    if (swf::isBitmapTag(code)) {
        // DefineBits uses the body's first half as the tables.
        if (code == swf::tags::DefineBits)
            swf::decodeBitmap(code, body.subspan(body.size() / 2), body.first(body.size() / 2));
        else
            swf::decodeBitmap(code, body, {});
    } else if (code == swf::tags::DefineFont || code == swf::tags::DefineFont2 || code == swf::tags::DefineFont3) {
        swf::parseFont(code, 1, body, in[0] & 0x80);
    } else if (code == swf::tags::DefineText || code == swf::tags::DefineText2) {
        swf::parseStaticText(code, 1, body);
    } else if (code == swf::tags::DefineEditText) {
        swf::EditTextDef field = swf::parseEditText(1, body, in[0] & 0x80 ? 5 : 8);
        swf::parseTextContent(field.initialText, true);
        swf::parseTextContent(field.initialText, false);
        // Laid out as it is and with each autoSize (without fonts).
        swf::MovieFonts fonts;
        fonts.reset(nullptr, 8);
        field.autoSizeMode = static_cast<uint8_t>(in[0] & 3);
        swf::autoSizedBounds(field, swf::layoutField(field, fonts));
    } else {
        swf::parseButton(code, 1, body);
    }
    return 0;
}
