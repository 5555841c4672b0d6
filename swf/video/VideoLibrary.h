#pragma once
// The video characters of one movie, drawn as their instances show them:
// an embedded stream shows the picture of the frame its placement's ratio
// names (decoded from the nearest key frame before it, or on from the
// picture shown last), a video object attached to a NetStream shows that
// stream's current picture. Pictures are scaled to the character's box.
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/ShapeGeometry.h"
#include "swf/video/VideoDecoder.h"
#include "swf/video/VideoTags.h"

#include <QImage>

#include <map>
#include <memory>
#include <span>
#include <vector>

namespace swf::video {

// What a video object shows when a script attached it to a stream.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    // The current picture; null while there is none.
    virtual QImage picture() = 0;
};

// Which video objects show which sources: scripts attach, drawing looks up.
// An object keeps its source until detached or until the source goes.
namespace attachments {
void attach(const DisplayObject* video, std::weak_ptr<VideoSource> source);
void detach(const DisplayObject* video);
std::shared_ptr<VideoSource> sourceOf(const DisplayObject* video);
} // namespace attachments

class VideoLibrary : public CharacterDrawer {
public:
    VideoLibrary();
    ~VideoLibrary() override;

    void setMovie(const Movie* movie);
    static bool isVideo(const RawCharacter& character);

    // The picture an instance of a video character shows now.
    QImage picture(const RawCharacter& character, const DisplayObject& object);
    bool draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
              const ColorTransform& colors, Renderer& renderer) override;
    // While draw() hands the picture to the renderer: the picture of the
    // bitmap fill with this id (null for other ids).
    QImage drawingPicture(uint16_t id) const;

    // The picture of embedded frame `frame` of a stream, seeking as needed.
    QImage frame(uint16_t streamId, int frame);

private:
    struct Stream {
        VideoStreamDef def;
        std::vector<uint16_t> numbers;                 // frame numbers, ascending
        std::vector<std::span<const uint8_t>> packets; // by position in `numbers`
        std::vector<bool> keys;
        std::unique_ptr<VideoDecoder> decoder;
        int decoded = -1; // position of the last picture decoded
        QImage last;
        ShapeGeometry geometry;
        bool smoothing = false;
    };
    void sync();
    Stream* stream(const RawCharacter& character);

    const Movie* m_movie = nullptr;
    uint64_t m_serial = 0;
    std::map<uint16_t, std::unique_ptr<Stream>> m_streams; // null: not a usable video
    uint16_t m_drawingId = 0;
    QImage m_drawing;
};

} // namespace swf::video
