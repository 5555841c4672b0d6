// Any bytes handed to the cue player as a WAVE file: decode them and, when
// they decode, mix a little of them.
#include "Mixer.h"
#include "WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tovalin::audio::WaveDecodeResult r = tovalin::audio::decodeWave({data, size});
    if (r.ok() && r.sound.frameCount() > 0) {
        tovalin::audio::Mixer mixer;
        mixer.play(std::make_shared<const tovalin::audio::PcmSound>(std::move(r.sound)));
        std::vector<int16_t> out(2 * 1024);
        mixer.render(out.data(), 1024);
    }
    return 0;
}
