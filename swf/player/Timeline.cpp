#include "swf/player/Timeline.h"

#include "swf/format/MovieFile.h"
#include "swf/format/TagParser.h"
#include "swf/player/Dictionary.h"

#include <algorithm>
#include <memory>

namespace swf {

namespace {

// Flash Player refuses sprites nested deeper than this in a file; it only
// guards against malicious files here.
constexpr int kMaxNesting = 32;
// A declared frame count beyond what the file holds only adds empty frames;
// this bounds the memory a bogus count can take.
constexpr int kMaxFrames = 16000;

void keepRaw(Dictionary& dict, const TagView& tag) {
    if (tag.body.size() < 2) return;
    auto raw = std::make_shared<RawCharacter>();
    raw->id = static_cast<uint16_t>(tag.body[0] | (tag.body[1] << 8));
    raw->tagCode = tag.code;
    raw->body.assign(tag.body.begin() + 2, tag.body.end());
    const uint16_t id = raw->id;
    dict.add(id, std::shared_ptr<const RawCharacter>(std::move(raw)));
}

} // namespace

Timeline readTimeline(std::span<const uint8_t> tagData, int declaredFrames, Dictionary& dict,
                      TagCounts* counts, int nesting, const MovieImporter* importer, uint16_t definingSprite) {
    Timeline tl;
    Frame current;
    bool pending = false;
    for (const TagView& tag : splitTags(tagData)) {
        if (counts) ++counts->byCode[tag.code];
        BitReader r(tag.body);
        switch (tag.code) {
        case tags::ShowFrame:
            if (tl.frames.size() < static_cast<size_t>(kMaxFrames)) tl.frames.push_back(std::move(current));
            current = Frame{};
            pending = false;
            continue;
        case tags::DefineShape:
        case tags::DefineShape2:
        case tags::DefineShape3:
        case tags::DefineShape4: {
            auto shape = std::make_shared<Shape>(parseShape(tag.code, tag.body));
            uint16_t id = shape->id;
            dict.add(id, std::shared_ptr<const Shape>(std::move(shape)));
            break;
        }
        case tags::DefineMorphShape:
        case tags::DefineMorphShape2: {
            auto morph = std::make_shared<MorphShape>(parseMorphShape(tag.code, tag.body));
            uint16_t id = morph->id;
            dict.add(id, std::shared_ptr<const MorphShape>(std::move(morph)));
            break;
        }
        case tags::DefineSprite: {
            if (nesting >= kMaxNesting) break;
            auto sprite = std::make_shared<SpriteDefinition>();
            sprite->id = r.u16();
            int frames = r.u16();
            sprite->timeline = readTimeline(tag.body.subspan(std::min<size_t>(4, tag.body.size())), frames,
                                            dict, counts, nesting + 1, nullptr, sprite->id);
            uint16_t id = sprite->id;
            dict.add(id, std::shared_ptr<const SpriteDefinition>(std::move(sprite)));
            break;
        }
        case tags::DefineBits:
        case tags::DefineBitsJpeg2:
        case tags::DefineBitsJpeg3:
        case tags::DefineBitsJpeg4:
        case tags::DefineBitsLossless:
        case tags::DefineBitsLossless2:
        case tags::DefineButton:
        case tags::DefineButton2:
        case tags::DefineText:
        case tags::DefineText2:
        case tags::DefineEditText:
        case tags::DefineFont:
        case tags::DefineFont2:
        case tags::DefineFont3:
        case tags::DefineFont4:
        case tags::DefineVideoStream:
            keepRaw(dict, tag);
            break;
        case tags::DefineButtonCxform:
        case tags::DefineButtonSound:
        case tags::DefineFontInfo:
        case tags::DefineFontInfo2:
        case tags::DefineScalingGrid:
            if (tag.body.size() >= 2)
                dict.extras[{tag.code, static_cast<uint16_t>(tag.body[0] | (tag.body[1] << 8))}].assign(
                    tag.body.begin() + 2, tag.body.end());
            break;
        case tags::VideoFrame:
            if (tag.body.size() >= 2)
                dict.videoFrames[static_cast<uint16_t>(tag.body[0] | (tag.body[1] << 8))].emplace_back(
                    tag.body.begin() + 2, tag.body.end());
            break;
        case tags::JpegTables:
            dict.jpegTables.assign(tag.body.begin(), tag.body.end());
            break;
        case tags::DefineSound:
            dict.addSound(parseDefineSound(tag.body));
            break;
        case tags::ExportAssets: {
            unsigned n = r.u16();
            for (unsigned i = 0; i < n && !r.overrun(); ++i) {
                uint16_t id = r.u16();
                dict.exports[r.string()] = id;
            }
            break;
        }
        case tags::ImportAssets:
        case tags::ImportAssets2: {
            // A root timeline's tag; the other movie is read once per tag.
            if (nesting > 0 || !importer || !*importer) break;
            const ImportAssets imp = parseImportAssets(tag.code, tag.body);
            if (imp.assets.empty()) break;
            std::shared_ptr<const Dictionary> source = (*importer)(imp.url);
            if (!source) break;
            for (const ImportAssets::Asset& a : imp.assets) {
                auto exported = source->exports.find(a.name);
                if (exported == source->exports.end()) continue; // a name it does not export
                dict.addImport(a.id, source, exported->second);
                // Scripts attach it by that name here too.
                dict.exports[a.name] = a.id;
                // Its init actions come with it, run when this movie reaches
                // the frame of the import, before that frame's scripts.
                for (const Dictionary::InitAction& init : source->initActions)
                    if (init.spriteId == exported->second &&
                        std::none_of(dict.initActions.begin(), dict.initActions.end(),
                                     [&](const Dictionary::InitAction& x) { return x.spriteId == a.id; }))
                        dict.initActions.push_back({a.id, static_cast<int>(tl.frames.size()), init.bytes});
            }
            break;
        }
        case tags::DoInitAction: {
            // The root's frame that holds it, or the sprite being defined
            // (its frame counts as the first); which of those for one sprite
            // runs first is the player's to find.
            uint16_t id = r.u16();
            auto rest = r.bytes(r.remaining());
            Dictionary::InitAction init{id, nesting > 0 ? 0 : static_cast<int>(tl.frames.size()),
                                        {rest.begin(), rest.end()}, definingSprite, {}};
            for (const ControlTag& placed : current.tags)
                if (auto* p = std::get_if<PlaceObject>(&placed); p && (p->version == 1 || !p->move))
                    init.placedBefore.push_back(p->depth);
            dict.initActions.push_back(std::move(init));
            break;
        }
        case tags::PlaceObject:
        case tags::PlaceObject2:
        case tags::PlaceObject3:
            current.tags.emplace_back(parsePlaceObject(tag.code, tag.body));
            pending = true;
            break;
        case tags::RemoveObject:
        case tags::RemoveObject2:
            current.tags.emplace_back(parseRemoveObject(tag.code, tag.body));
            pending = true;
            break;
        case tags::SetBackgroundColor:
            // Flash Player takes the stage colour from the root timeline only.
            if (nesting > 0) break;
            current.tags.emplace_back(BackgroundTag{readRgb(r)});
            pending = true;
            break;
        case tags::StartSound:
        case tags::StartSound2:
            current.tags.emplace_back(parseStartSound(tag.code, tag.body));
            pending = true;
            break;
        case tags::SoundStreamHead:
        case tags::SoundStreamHead2:
            current.tags.emplace_back(parseSoundStreamHead(tag.body));
            pending = true;
            break;
        case tags::SoundStreamBlock:
            current.tags.emplace_back(
                SoundStreamBlockTag{std::vector<uint8_t>(tag.body.begin(), tag.body.end())});
            pending = true;
            break;
        case tags::DoAction:
            current.actions.emplace_back(tag.body.begin(), tag.body.end());
            pending = true;
            break;
        case tags::FrameLabel: {
            current.label = r.string();
            if (!current.label.empty() && !tl.labels.count(current.label))
                tl.labels[current.label] = static_cast<int>(tl.frames.size());
            break;
        }
        default:
            break; // unknown or not needed for playing: skipped
        }
    }
    // Tags after the last ShowFrame form a frame only when the header counts
    // one, or when there is no ShowFrame at all (a sprite of no frames still
    // shows what it places).
    if (pending && (static_cast<int>(tl.frames.size()) < declaredFrames || tl.frames.empty()))
        tl.frames.push_back(std::move(current));
    tl.loadedFrames = static_cast<int>(tl.frames.size());
    int want = std::min(std::max(declaredFrames, 1), kMaxFrames);
    while (static_cast<int>(tl.frames.size()) < want)
        tl.frames.emplace_back();
    return tl;
}

} // namespace swf
