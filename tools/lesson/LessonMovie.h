#pragma once
// A read-along lesson as a SWF movie: the title and the lines of a verse drawn
// from font outlines, the line being read highlighted when the voice reaches
// it, a small chick that hops along, the voice as ADPCM stream sound tied to
// the frames, and a last frame that stops.
#include "GlyphFont.h"
#include "Narration.h"

#include <QByteArray>
#include <QSize>

namespace lesson {

struct MovieOptions {
    QSize stage{640, 480};
    double frameRate = 12;
    int soundRate = 11025; // 5512, 11025, 22050 or 44100
    bool compress = true;
};

struct LessonMovie {
    QByteArray swf;
    int frames = 0;
    size_t soundSamples = 0; // at the movie's sound rate
    double seconds = 0;
};

LessonMovie buildLessonMovie(const Verse& verse, const Narration& narration, const swfwrite::GlyphFont& font,
                             const MovieOptions& options = {});

} // namespace lesson
