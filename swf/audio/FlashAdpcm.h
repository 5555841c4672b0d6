#pragma once
// Flash's own ADPCM: IMA-style steps with 2 to 5 bit codes, packets of one
// literal sample plus 4095 codes per channel, bits read most significant first.
#include <cstdint>
#include <span>
#include <vector>

namespace tovalin::audio {

// The IMA ADPCM step table (also used by the IMA ADPCM WAVE decoder).
extern const int16_t kImaStepTable[89];

// Decodes one ADPCMSOUNDDATA record (all of a DefineSound's data, or one
// SoundStreamBlock) and appends interleaved samples to `out`. Decoding stops
// at the first packet header or sample frame that the bytes do not hold in
// full. Returns false when not even the code size and one header fit.
bool decodeFlashAdpcm(std::span<const uint8_t> data, int channels, std::vector<int16_t>& out);

} // namespace tovalin::audio
