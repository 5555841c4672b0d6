// The movie sound decoders on any bytes. Input: one format byte (as in
// DefineSound), one byte choosing event or stream use (bit 0) and, for a
// stream, whether it is fed block by block (bit 1), then for an event
// sound a SOUNDINFO record and the sound data, for a stream a run of blocks
// each led by a one-byte length.
#include "Mixer.h"
#include "SoundDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

using namespace tovalin::audio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const SoundFormat format = SoundFormat::fromFlagsByte(data[0], 0);
    const bool stream = data[1] & 1;
    std::span<const uint8_t> rest(data + 2, size - 2);
    Mixer mixer;
    std::vector<int16_t> out(2 * 2048);
    if (!stream) {
        size_t used = 0;
        const auto info = SoundInfo::parse(rest, &used);
        if (info)
            rest = rest.subspan(used);
        DecodedSound d = decodeEventSound(format, rest);
        if (d.ok()) {
            SoundInfo capped = info.value_or(SoundInfo{});
            capped.loopCount = std::min<uint16_t>(capped.loopCount, 4);
            mixer.startEventSound(1, std::make_shared<const PcmSound>(std::move(d.sound)), capped);
        }
    } else {
        auto track = std::make_shared<StreamTrack>();
        track->format = format;
        uint32_t frame = 0;
        while (!rest.empty()) {
            const size_t len = std::min<size_t>(rest[0], rest.size() - 1);
            track->blocks.push_back({frame++, std::vector<uint8_t>(rest.begin() + 1, rest.begin() + 1 + ptrdiff_t(len))});
            rest = rest.subspan(1 + len);
        }
        if (data[1] & 2) {
            // Fed block by block, with mixing in between, as a timeline does.
            const auto voice = mixer.startStream(format, 0, 12.0);
            for (const auto& block : track->blocks) {
                mixer.appendStreamBlock(voice, block.payload);
                mixer.render(out.data(), 512);
            }
        } else {
            mixer.startStream(track, 0, 12.0);
        }
    }
    mixer.render(out.data(), 2048);
    mixer.render(out.data(), 2048);
    return 0;
}
