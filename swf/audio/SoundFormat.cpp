#include "SoundFormat.h"

namespace tovalin::audio {

SoundFormat SoundFormat::fromFlagsByte(uint8_t flags, uint32_t sampleCount)
{
    SoundFormat f;
    f.codec = flags >> 4;
    f.rateCode = (flags >> 2) & 3;
    f.is16Bit = (flags & 2) != 0;
    f.stereo = (flags & 1) != 0;
    f.sampleCount = sampleCount;
    return f;
}

int SoundFormat::channels() const
{
    switch (kind()) {
    case SoundCodec::Nellymoser16k:
    case SoundCodec::Nellymoser8k:
    case SoundCodec::Nellymoser:
    case SoundCodec::Speex:
        return 1;
    default:
        return stereo ? 2 : 1;
    }
}

double SoundFormat::sampleRate() const
{
    switch (kind()) {
    case SoundCodec::Nellymoser16k:
    case SoundCodec::Speex:
        return 16000.0;
    case SoundCodec::Nellymoser8k:
        return 8000.0;
    default:
        break;
    }
    switch (rateCode & 3) {
    case 0: return 5512.5;
    case 1: return 11025.0;
    case 2: return 22050.0;
    default: return 44100.0;
    }
}

namespace {
struct Reader {
    std::span<const uint8_t> b;
    size_t pos = 0;
    bool ok = true;
    uint32_t u(int n)
    {
        if (pos + n > b.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint32_t(b[pos + i]) << (8 * i);
        pos += n;
        return v;
    }
};
} // namespace

std::optional<SoundInfo> SoundInfo::parse(std::span<const uint8_t> bytes, size_t* consumed)
{
    Reader r{bytes};
    const uint32_t flags = r.u(1);
    if (!r.ok)
        return std::nullopt;
    SoundInfo info;
    info.syncStop = flags & 0x20;
    info.syncNoMultiple = flags & 0x10;
    const bool hasEnvelope = flags & 0x08;
    const bool hasLoops = flags & 0x04;
    const bool hasOut = flags & 0x02;
    const bool hasIn = flags & 0x01;
    if (hasIn)
        info.inPoint = r.u(4);
    if (hasOut)
        info.outPoint = r.u(4);
    if (hasLoops)
        info.loopCount = uint16_t(r.u(2));
    if (hasEnvelope) {
        const uint32_t count = r.u(1);
        for (uint32_t i = 0; i < count && r.ok; ++i) {
            SoundEnvelopePoint p;
            p.pos44 = r.u(4);
            p.leftLevel = uint16_t(r.u(2));
            p.rightLevel = uint16_t(r.u(2));
            info.envelope.push_back(p);
        }
    }
    if (!r.ok)
        return std::nullopt;
    if (consumed)
        *consumed = r.pos;
    return info;
}

} // namespace tovalin::audio
