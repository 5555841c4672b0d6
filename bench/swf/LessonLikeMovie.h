/*
 * Builds a small synthetic movie in memory and returns its bytes. Four shapes are recorded as
 * relative pen moves, defined under ids 1 to 4 and placed once; after that only the object at
 * depth 3 gets updates. Tags play in list order, so the definitions stand before the placements
 * that refer to them, and a showFrame() closes each frame.
 */
#pragma once
// A movie made to look like the lessons do: a stage with a gradient sky, a
// hill, a figure that moves and turns every frame and a caption bar, at
// 24 fps for 10 seconds.
#include "SwfWriter.h"

#include <cmath>
#include <vector>

namespace swfbench {

using namespace swftest;

inline std::vector<uint8_t> lessonLikeMovie() {
    ShapeWriter bg;
    // Coordinates are twips, 20 to a pixel, so the 550x400 stage is 11000x8000. An SWF gradient
    // spans a square of 32768 units, which the scale of 11000/32768 shrinks to the stage width
    // around its centre (5500, 4000).
    int grad = bg.addGradient(0x10, 11000.0 / 32768.0, 5500, 4000, {{0, 0x6fb7e8ff}, {255, 0xfff6d5ff}});
    bg.change(-1, grad, -1, true, 0, 0);
    bg.lineTo(11000, 0);
    bg.lineTo(0, 8000);
    bg.lineTo(-11000, 0);
    bg.lineTo(0, -8000);
    ShapeWriter hill;
    int green = hill.addFill(90, 170, 80);
    int edge = hill.addLine(40, 40, 90, 40);
    hill.change(0, green, edge, true, 0, 8000);
    hill.curveTo(3000, -3000, 5000, 0);
    hill.curveTo(3000, -2500, 3000, 0);
    hill.lineTo(0, 0);
    hill.change(0, green, 0);
    hill.lineTo(-11000, 0);
    ShapeWriter figure;
    int body = figure.addFill(230, 80, 60);
    int head = figure.addFill(250, 220, 180);
    int outline = figure.addLine(30, 0, 0, 0);
    figure.change(0, body, outline, true, -400, 0);
    figure.lineTo(800, 0);
    figure.lineTo(-400, 1200);
    figure.lineTo(-400, -1200);
    // A curve's end point is relative to its control point. The four curves run from (-300, -300)
    // over (0, -600), (300, -300) and (0, 0) back to the start.
    figure.change(0, head, outline, true, -300, -300);
    figure.curveTo(0, -300, 300, 0);
    figure.curveTo(300, 0, 0, 300);
    figure.curveTo(0, 300, -300, 0);
    figure.curveTo(-300, 0, 0, -300);
    ShapeWriter bar;
    int dark = bar.addFill(0, 0, 0, 160);
    bar.change(-1, dark, -1, true, 0, 0);
    bar.lineTo(11000, 0);
    bar.lineTo(0, 1200);
    bar.lineTo(-11000, 0);
    bar.lineTo(0, -1200);

    std::vector<std::vector<uint8_t>> tags{setBackground(255, 255, 255),
                                           bg.define(1, 0, 11000, 0, 8000),
                                           hill.define(2, 0, 11000, 3000, 8000),
                                           figure.define(3, -400, 400, -600, 1200),
                                           bar.define(4, 0, 11000, 0, 1200),
                                           placeObject2(1, 1, false),
                                           placeObject2(2, 2, false),
                                           placeObject2(3, 3, false, true, 1000, 4000),
                                           placeObject2(4, 4, false, true, 0, 6800),
                                           showFrame()};
    const int frames = 240;
    // Starts at 1 because the list above already ends frame 0, so 239 more make 240. At f = 120, t
    // is 0.5 and x is 5500.
    for (int f = 1; f < frames; ++f) {
        const double t = f / double(frames);
        tags.push_back(placeObject2(3, 0, true, true, static_cast<int32_t>(1000 + 9000 * t),
                                    static_cast<int32_t>(4000 - 800 * std::sin(t * 12)), -1, -1,
                                    1.0 + 0.2 * std::sin(t * 6)));
        tags.push_back(showFrame());
    }
    // The rate is 8.8 fixed point, hence the shift.
    return movie(tags, frames, 550, 400, 24 << 8, Packing::Zlib);
}

} // namespace swfbench
