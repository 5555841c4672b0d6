#pragma once
// A timeline as stored: per frame, the display-list and sound tags in file
// order and the action bytes, for the root movie and for each sprite.
#include "swf/format/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace swf {

class Dictionary;

struct BackgroundTag {
    Rgba color;
};
struct SoundStreamBlockTag {
    std::vector<uint8_t> data;
};

using ControlTag =
    std::variant<PlaceObject, RemoveObject, BackgroundTag, StartSound, SoundStreamHead, SoundStreamBlockTag>;

struct Frame {
    std::vector<ControlTag> tags;
    std::vector<std::vector<uint8_t>> actions; // DoAction bodies, in order
    std::string label;
};

struct Timeline {
    std::vector<Frame> frames;
    // Frames the file holds; those after them up to the declared count are
    // empty and never arrive: a movie's root does not play into them. -1:
    // every frame is there.
    int loadedFrames = -1;
    std::map<std::string, int> labels; // label to frame index (from 0)
    int frameCount() const { return static_cast<int>(frames.size()); }
};

struct TagCounts {
    std::map<uint16_t, int> byCode;
};

// Opens the movie an ImportAssets tag names (the URL as the tag has it) and
// gives its characters, with what it exports; null when there is no such
// movie to be had.
using MovieImporter = std::function<std::shared_ptr<const Dictionary>(const std::string& url)>;

// Reads a tag stream into a timeline, adding the definitions it meets to
// the dictionary. `declaredFrames` is the header's count: Flash Player keeps
// that many frames even where the file has fewer ShowFrame tags. Without an
// importer, ImportAssets tags import nothing. `definingSprite` is the id of
// the sprite whose tags these are (0: the root's).
Timeline readTimeline(std::span<const uint8_t> tagData, int declaredFrames, Dictionary& dictionary,
                      TagCounts* counts, int nesting = 0, const MovieImporter* importer = nullptr,
                      uint16_t definingSprite = 0);

} // namespace swf
