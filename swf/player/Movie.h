#pragma once
// A loaded movie and its root timeline. Frames are numbered from 0 here, as
// the Flash control numbered them: the first frame is frame 0, and
// currentFrame() and gotoFrame() share that numbering.
#include "swf/format/MovieFile.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"
#include "swf/player/Timeline.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace swf {

class SoundSink;
class ActionRunner;

class Movie {
public:
    Movie();
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Reads a movie and shows its first frame. Returns false with a message
    // when the bytes are no movie; a movie cut short loads as far as it goes.
    // The movies its ImportAssets tags name are read as it loads, from the
    // folder loadFile() read it from (none for bytes given here), or from
    // the import reader when one is set.
    bool load(std::span<const uint8_t> bytes, std::string* error = nullptr);
    bool loadFile(const std::string& path, std::string* error = nullptr);
    bool isLoaded() const { return m_root != nullptr; }

    const MovieHeader& header() const { return m_header; }
    bool truncated() const { return m_truncated; }
    const TagCounts& tagCounts() const { return m_tagCounts; }
    const Dictionary& dictionary() const { return m_dictionary; }
    Rect stage() const { return m_header.frameSize; }
    // Frames per second, as the frame clock should tick.
    double frameRate() const;

    int frameCount() const;
    int currentFrame() const;
    void advance();
    void gotoFrame(int frame);
    void play();
    void stop();
    bool isPlaying() const;

    Rgba background() const { return m_context.background; }
    uint64_t revision() const { return m_context.revision; }
    const SpriteInstance* root() const { return m_root.get(); }
    SpriteInstance* root() { return m_root.get(); }
    // Movies loaded into levels above the root (_level1 ...), each with its
    // own characters and timeline: they play with the root, the higher
    // level over the lower, and share its stage and background. Level 0 is
    // the root. A movie loaded into a level takes the place of what was
    // there; null when the bytes are no movie.
    SpriteInstance* loadLevel(int level, std::span<const uint8_t> bytes);
    void unloadLevel(int level);
    // The root timeline of a level; null when it is empty.
    SpriteInstance* level(int level);
    // The level a timeline without parent shows; -1 for none.
    int levelOf(const SpriteInstance* top) const;
    // The levels above 0 that hold a movie, the lowest first.
    std::vector<std::pair<int, SpriteInstance*>> levels() const;

    // Distinguishes one load from the next, for caches keyed by character.
    uint64_t loadSerial() const { return m_loadSerial; }
    // Changes whenever a level is loaded or emptied: a level's new movie
    // may take the addresses of the old one's characters.
    uint64_t levelSerial() const { return m_levelSerial; }

    // Gives the bytes of the movie an import names, instead of the file
    // of that name in the movie's folder; nothing when there is none. For
    // tests and the fuzzer.
    using ImportReader = std::function<std::optional<QByteArray>(const std::string& url)>;
    void setImportReader(ImportReader reader) { m_importReader = std::move(reader); }

    void setSoundSink(SoundSink* sink) { m_context.sound = sink; }
    void setActionRunner(ActionRunner* runner) { m_context.actions = runner; }
    ActionRunner* actionRunner() const { return m_context.actions; }
    SoundSink* soundSink() const { return m_context.sound; }

private:
    MovieHeader m_header;
    bool m_truncated = false;
    Dictionary m_dictionary;
    Timeline m_timeline;
    TagCounts m_tagCounts;
    PlayerContext m_context;
    std::unique_ptr<SpriteInstance> m_root;
    struct Level {
        Dictionary dictionary;
        Timeline timeline;
        std::unique_ptr<SpriteInstance> root;
    };
    std::map<int, std::unique_ptr<Level>> m_levels;
    uint64_t m_levelSerial = 0;
    uint64_t m_loadSerial = 0;
    ImportReader m_importReader;
};

} // namespace swf
