// Any bytes as a movie: parse (its imports taken from the same bytes), play
// a few frames, draw each, jump back, redraw a part.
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
    // Whatever an import names is the input again: a movie importing from
    // itself, through as many imports as it asks.
    movie.setImportReader([data, size](const std::string&) -> std::optional<QByteArray> {
        return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    });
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
    {
        swf::PainterRenderer painter(image);
        renderer.render(movie, painter, image.size());
    }
    // A part redrawn as the movie surface redraws one: on a scratch image,
    // from a backdrop of the root's children up to some depth.
    const QTransform view = swf::DisplayListRenderer::showAll(movie.stage(), image.size());
    const int cut = static_cast<int>(size % 7);
    QImage backdrop(image.size(), QImage::Format_ARGB32_Premultiplied);
    {
        swf::PainterRenderer below(backdrop);
        renderer.render(movie, below, view, swf::RootSlice{swf::DrawItem::kRootDrawing, cut});
    }
    QImage scratch;
    swf::PainterRenderer part(image);
    part.setClip(QRect(static_cast<int>(size % 48), static_cast<int>(size % 36), 17, 11));
    part.setScratch(&scratch);
    part.setBackdrop(&backdrop);
    renderer.render(movie, part, view, swf::RootSlice{cut + 1});
    return 0;
}
