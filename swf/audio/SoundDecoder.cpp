/*
 * Turns the data of sound tags into interleaved 16-bit samples, choosing the decoder by the
 * format's codec. Event sounds go through one call that uses a temporary decoder, then trims the
 * result. Streams go block by block through an object that keeps its MP3 or libav decoder, and the
 * count of samples still to drop, from one block to the next. Blocks must therefore arrive in
 * order, with a restart before a jump.
 */
#include "SoundDecoder.h"

#include "FlashAdpcm.h"
#include "LibavSoundDecoder.h"

#include <algorithm>

namespace tovalin::audio {

bool isCodecSupported(uint8_t codec)
{
    switch (static_cast<SoundCodec>(codec)) {
    case SoundCodec::PcmNativeEndian:
    case SoundCodec::PcmLittleEndian:
    case SoundCodec::Adpcm:
    case SoundCodec::Mp3:
        return true;
    default:
        return LibavSoundDecoder::handles(static_cast<SoundCodec>(codec));
    }
}

void decodePcm(std::span<const uint8_t> data, bool is16Bit, bool littleEndian, std::vector<int16_t>& out)
{
    if (!is16Bit) {
        out.reserve(out.size() + data.size());
        // Unsigned bytes are centred on 128 and scaled up: 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        for (uint8_t b : data)
            out.push_back(int16_t((int(b) - 128) << 8));
        return;
    }
    out.reserve(out.size() + data.size() / 2);
    // The bound leaves out an odd last byte, which is half a sample.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const uint16_t v = littleEndian ? uint16_t(data[i] | (data[i + 1] << 8)) : uint16_t((data[i] << 8) | data[i + 1]);
        out.push_back(int16_t(v));
    }
}

namespace {

int16_t readSi16(std::span<const uint8_t> d) { return int16_t(d[0] | (d[1] << 8)); }

// `from` counts single samples while `frames` counts samples per channel. The clamp lets a request
// longer than the data remove just what is there.
void dropLeading(std::vector<int16_t>& samples, size_t from, size_t frames, int channels)
{
    const size_t available = samples.size() - from;
    const size_t n = std::min(available, frames * size_t(channels));
    samples.erase(samples.begin() + ptrdiff_t(from), samples.begin() + ptrdiff_t(from + n));
}

} // namespace

DecodedSound decodeEventSound(const SoundFormat& format, std::span<const uint8_t> data)
{
    DecodedSound result;
    PcmSound& pcm = result.sound;
    pcm.channels = format.channels();
    pcm.sampleRate = format.sampleRate();
    switch (format.kind()) {
    case SoundCodec::PcmNativeEndian:
        // Flash Player ran on little-endian machines and reads the data so.
    case SoundCodec::PcmLittleEndian:
        decodePcm(data, format.is16Bit, true, pcm.samples);
        break;
    case SoundCodec::Adpcm:
        if (!decodeFlashAdpcm(data, pcm.channels, pcm.samples))
            result.error = "ADPCM data too short";
        break;
    case SoundCodec::Mp3: {
        if (data.size() < 2) {
            result.error = "MP3 data too short";
            break;
        }
        const int seek = readSi16(data);
        Mp3Decoder decoder;
        // A failure counts as an error only if nothing was decoded, so a sound damaged partway
        // keeps its beginning.
        if (!decoder.decode(data.subspan(2), pcm.channels, pcm.samples) && pcm.samples.empty())
            result.error = "MP3 data not decodable: " + decoder.lastError();
        // The samples come out at the rate of the MP3 frames, so that rate replaces the tag's, or
        // the pitch would be wrong where they differ.
        if (decoder.sampleRate() > 0)
            pcm.sampleRate = double(decoder.sampleRate());
        if (seek > 0)
            dropLeading(pcm.samples, 0, size_t(seek), pcm.channels);
        break;
    }
    default: {
        if (!LibavSoundDecoder::handles(format.kind())) {
            result.error = "unsupported sound codec " + std::to_string(format.codec);
            return result;
        }
        // A bad stretch ends the sound where it starts; what came before plays.
        LibavSoundDecoder decoder(format);
        if (!decoder.decode(data, pcm.samples) && pcm.samples.empty())
            result.error = "sound data not decodable: " + decoder.lastError();
        break;
    }
    }
    // Runs after the leading samples are dropped, so the count covers what remains. A count of
    // zero means no cut, and shorter sounds are not padded.
    if (format.sampleCount > 0 && pcm.frameCount() > format.sampleCount)
        pcm.samples.resize(size_t(format.sampleCount) * size_t(pcm.channels));
    return result;
}

StreamSoundDecoder::StreamSoundDecoder(const SoundFormat& format) : format_(format)
{
    restart();
}

double StreamSoundDecoder::sampleRate() const
{
    if (mp3_ && mp3_->sampleRate() > 0)
        return double(mp3_->sampleRate());
    return format_.sampleRate();
}

// A new decoder discards bytes and codec state left from the old position. PCM and ADPCM carry
// nothing between blocks and need no object.
void StreamSoundDecoder::restart()
{
    first_ = true;
    skip_ = 0;
    if (format_.kind() == SoundCodec::Mp3)
        mp3_ = std::make_unique<Mp3Decoder>();
    else if (LibavSoundDecoder::handles(format_.kind()))
        libav_ = std::make_unique<LibavSoundDecoder>(format_);
}

bool StreamSoundDecoder::decodeBlock(std::span<const uint8_t> payload, std::vector<int16_t>& out)
{
    const int channels = format_.channels();
    switch (format_.kind()) {
    case SoundCodec::PcmNativeEndian:
    case SoundCodec::PcmLittleEndian:
        decodePcm(payload, format_.is16Bit, true, out);
        return true;
    case SoundCodec::Adpcm:
        // Every block is a complete ADPCMSOUNDDATA of its own.
        return decodeFlashAdpcm(payload, channels, out);
    case SoundCodec::Mp3: {
        // One to three bytes cannot hold the two header fields and count as a failure.
        if (payload.size() < 4)
            return payload.empty(); // an empty block is a frame without sound
        const int seek = readSi16(payload.subspan(2));
        if (first_ && seek > 0)
            skip_ = size_t(seek);
        first_ = false;
        const size_t from = out.size();
        const bool ok = mp3_->decode(payload.subspan(4), channels, out);
        // The delay may exceed one block's output, so the rest carries over: with 1500 to drop and
        // 1152 decoded, this block adds nothing and 348 remain for the next.
        if (skip_ > 0) {
            const size_t got = (out.size() - from) / size_t(channels);
            const size_t drop = std::min(got, skip_);
            dropLeading(out, from, drop, channels);
            skip_ -= drop;
        }
        return ok;
    }
    default: {
        if (!libav_)
            return false;
        const size_t from = out.size();
        if (libav_->decode(payload, out))
            return true;
        // A block the codec refuses sounds as silence of a block's usual
        // length, so that the frames after it keep their time.
        out.resize(from);
        // The resize before this one removed any partial output, so the block adds exactly its
        // usual length and not more.
        out.resize(from + size_t(format_.sampleCount) * size_t(channels), 0);
        return false;
    }
    }
}

} // namespace tovalin::audio
