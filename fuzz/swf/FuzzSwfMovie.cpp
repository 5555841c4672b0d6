// Any bytes as a movie: parse, play a few frames, draw each, jump back.
// Nothing may crash, hang or read outside the input.
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/PainterRenderer.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    swf::Movie movie;
    if (!movie.load(std::span<const uint8_t>(data, size))) return 0;
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    swf::DisplayListRenderer renderer;
    for (int frame = 0; frame < 4; ++frame) {
        swf::PainterRenderer painter(image);
        renderer.render(movie, painter, image.size());
        movie.advance();
    }
    movie.gotoFrame(movie.frameCount() - 1);
    movie.gotoFrame(0);
    swf::PainterRenderer painter(image);
    renderer.render(movie, painter, image.size());
    return 0;
}
