#pragma once
// Flash's ADPCM sound coding (the IMA step tables, 2 to 5 bits a sample),
// as SoundStreamBlock and DefineSound carry it: a 2-bit code size, then
// packets of 4096 samples, each opening with the first sample in 16 bits and
// a 6-bit step index.
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace swfwrite {

// Mono 16-bit samples to one ADPCM block with `bits` bits per sample (2..5).
QByteArray encodeAdpcm(const std::vector<int16_t>& samples, int bits = 4);

// Decodes a mono block: used to check the encoder, and by tests. The sample
// count comes from the caller, as the block's padding bits carry none.
std::vector<int16_t> decodeAdpcm(const QByteArray& block, size_t sampleCount);

} // namespace swfwrite
