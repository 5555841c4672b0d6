#include "swf/player/Dictionary.h"

namespace swf {

namespace {
// Movies importing from movies that import in turn: a file cannot chain
// further than its loader lets it (Movie), this only bounds the walk.
constexpr int kMaxImportChain = 16;
} // namespace

void Dictionary::add(uint16_t id, Character character) {
    m_imports.erase(id);
    m_characters[id] = std::move(character);
}

void Dictionary::addImport(uint16_t id, std::shared_ptr<const Dictionary> source, uint16_t sourceId) {
    if (!source) return;
    m_characters.erase(id);
    m_imports[id] = Import{std::move(source), sourceId};
}

Dictionary::Resolved Dictionary::resolve(uint16_t id) const {
    const Dictionary* dict = this;
    for (int step = 0; step < kMaxImportChain; ++step) {
        if (auto it = dict->m_characters.find(id); it != dict->m_characters.end()) return {dict, &it->second, id};
        auto imp = dict->m_imports.find(id);
        if (imp == dict->m_imports.end()) return {};
        id = imp->second.id;
        dict = imp->second.source.get();
    }
    return {};
}

const Character* Dictionary::find(uint16_t id) const {
    return resolve(id).character;
}

void Dictionary::addSound(SoundDefinition sound) {
    uint16_t id = sound.id;
    m_sounds[id] = std::move(sound);
}

const SoundDefinition* Dictionary::sound(uint16_t id) const {
    const Dictionary* dict = this;
    for (int step = 0; step < kMaxImportChain; ++step) {
        if (auto it = dict->m_sounds.find(id); it != dict->m_sounds.end()) return &it->second;
        auto imp = dict->m_imports.find(id);
        if (imp == dict->m_imports.end()) return nullptr;
        id = imp->second.id;
        dict = imp->second.source.get();
    }
    return nullptr;
}

} // namespace swf
