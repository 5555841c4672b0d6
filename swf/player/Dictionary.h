#pragma once
// The characters a movie defines, by id, and the definition tags kept for
// later stages (bitmaps, fonts, texts, buttons, sounds) as plain data.
#include "swf/format/Types.h"
#include "swf/player/Timeline.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace swf {

struct SpriteDefinition {
    uint16_t id = 0;
    Timeline timeline;
};

using Character =
    std::variant<std::monostate, std::shared_ptr<const Shape>, std::shared_ptr<const MorphShape>,
                 std::shared_ptr<const SpriteDefinition>, std::shared_ptr<const RawCharacter>>;

class Dictionary {
public:
    // A character defined here replaces an import of the same id, and the
    // other way round: the tag that comes last gives the id its meaning.
    void add(uint16_t id, Character character);
    // The character, following imports to the movie that defines it.
    const Character* find(uint16_t id) const;
    size_t size() const { return m_characters.size(); }

    // ImportAssets: `id` here stands for the character `sourceId` of
    // another movie, whose own ids its definitions go on naming.
    void addImport(uint16_t id, std::shared_ptr<const Dictionary> source, uint16_t sourceId);
    // A character with the dictionary its own references (children,
    // fonts, bitmaps) are to be read in: this one, or the one it was
    // imported from, where its id is `id`. Null when the id names nothing.
    struct Resolved {
        const Dictionary* dictionary = nullptr;
        const Character* character = nullptr;
        uint16_t id = 0;
    };
    Resolved resolve(uint16_t id) const;

    void addSound(SoundDefinition sound);
    // The sound, following imports as find() does.
    const SoundDefinition* sound(uint16_t id) const;

    // JPEGTables: the shared encoding tables of DefineBits images.
    std::vector<uint8_t> jpegTables;
    // ExportAssets: name to character id, for the action runner.
    std::map<std::string, uint16_t> exports;
    // VideoFrame bodies after the stream id, by stream id, in file order.
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> videoFrames;
    // DoInitAction scripts in file order, for the action runner: the
    // sprite each belongs to and the root frame (from 0) that holds it, or
    // the sprite whose definition holds it (then it runs when a clip of that
    // sprite is first placed), and the depths its frame placed before it.
    // Only the first to run for a sprite counts.
    struct InitAction {
        uint16_t spriteId = 0;
        int frame = 0;
        std::vector<uint8_t> bytes;
        uint16_t inSprite = 0;
        std::vector<int> placedBefore;
    };
    std::vector<InitAction> initActions;
    // Tags that add to a character defined before them (DefineButtonCxform,
    // DefineButtonSound, DefineFontInfo/2): their bodies after the id, by
    // tag code and the id they refer to.
    std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> extras;
    const std::vector<uint8_t>* extra(uint16_t tagCode, uint16_t id) const {
        auto it = extras.find({tagCode, id});
        return it == extras.end() ? nullptr : &it->second;
    }

private:
    struct Import {
        std::shared_ptr<const Dictionary> source;
        uint16_t id = 0;
    };
    std::map<uint16_t, Character> m_characters;
    std::map<uint16_t, Import> m_imports;
    std::map<uint16_t, SoundDefinition> m_sounds;
};

} // namespace swf
