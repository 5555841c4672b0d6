#include "swf/player/Dictionary.h"

namespace swf {

const Character* Dictionary::find(uint16_t id) const {
    auto it = m_characters.find(id);
    return it == m_characters.end() ? nullptr : &it->second;
}

void Dictionary::addSound(SoundDefinition sound) {
    uint16_t id = sound.id;
    m_sounds[id] = std::move(sound);
}

const SoundDefinition* Dictionary::sound(uint16_t id) const {
    auto it = m_sounds.find(id);
    return it == m_sounds.end() ? nullptr : &it->second;
}

} // namespace swf
