#pragma once
// The still part of a picture behind what moves. Lessons mostly move a few
// small things over a painted scene; redrawing the part of the picture that
// changed would paint the scene's large shapes there again every frame.
// Once the root's children up to some depth have stayed the same for a few
// frames, they are drawn once into a picture of their own, and later
// redraws start from that picture and draw only the children above.
//
//   Backdrop backdrop;
//   std::optional<int> below = backdrop.prepare(movie, renderer, &graphics, view, size, before, now);
//   if (below) { painter.setBackdrop(&backdrop.picture());
//                renderer.render(movie, painter, view, {*below + 1}); }
#include "swf/render/DisplayListRenderer.h"

#include <QImage>
#include <QTransform>

#include <optional>
#include <vector>

namespace swf {
class BitmapProvider;
}

class Backdrop {
public:
    // Forgets the picture: a new movie, a new size.
    void reset();
    // Called before each partial redraw with the items drawn before and
    // now. Returns the depth up to which picture() stands for the root's
    // children, drawing it first when the still part has settled; nothing
    // when there is no usable picture.
    std::optional<int> prepare(const swf::Movie& movie, swf::DisplayListRenderer& renderer,
                               swf::BitmapProvider* bitmaps, const QTransform& view, QSize pixels,
                               const std::vector<swf::DrawItem>& before, const std::vector<swf::DrawItem>& now);
    const QImage& picture() const { return m_picture; }

    // Frames the still part must keep before it is drawn apart, and before
    // a picture is replaced by one that takes more of the movie. A picture
    // that went stale soon after it was drawn doubles the wait, up to
    // kMaxSettleFrames, so that a scene changing every few frames is not
    // drawn whole over and over.
    static constexpr int kSettleFrames = 3;
    static constexpr int kMaxSettleFrames = 96;
    static constexpr int kGrowFrames = 24;

private:
    // The deepest depth below the first changed item at which the root can
    // be cut, or nothing.
    static std::optional<int> stillUpTo(const swf::Movie& movie, const std::vector<swf::DrawItem>& before,
                                        const std::vector<swf::DrawItem>& now);
    // Whether `now` begins with just the items the picture shows.
    bool showsSame(const std::vector<swf::DrawItem>& now) const;
    static std::vector<swf::DrawItem> upTo(const std::vector<swf::DrawItem>& items, int depth);

    QImage m_picture;
    bool m_valid = false;
    int m_depth = 0;
    std::vector<swf::DrawItem> m_items; // what the picture shows
    QTransform m_view;
    swf::Rgba m_background{};
    // The cut the last frames offered, and for how many frames in a row.
    std::optional<int> m_candidate;
    int m_run = 0;
    int m_settle = kSettleFrames;
    int m_age = 0; // frames the picture has served
};
