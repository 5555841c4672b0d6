/*
 * Wraps one libmpg123 feed handle that turns MP3 bytes into 16-bit samples. The constructor stores
 * the handle only once its feed is open; decode then feeds bytes and reads until the library wants
 * more. Unfinished frames stay in the handle between calls, so the pieces of one stream must go in
 * order to the same object.
 */
#include "Mp3Decoder.h"

#include <mpg123.h>

#include <mutex>

namespace tovalin::audio {

Mp3Decoder::Mp3Decoder()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h)
        return;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Flash Player plays every decoded sample; the tags say what to skip.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    // Clearing the accepted formats first leaves signed 16-bit as the sole output encoding, which
    // the int16_t buffer in decode relies on.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        return;
    }
    handle_ = h;
}

Mp3Decoder::~Mp3Decoder()
{
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
}

bool Mp3Decoder::decode(std::span<const uint8_t> bytes, int outChannels, std::vector<int16_t>& out)
{
    if (!handle_)
        return false;
    if (!bytes.empty() && mpg123_feed(handle_, bytes.data(), bytes.size()) != MPG123_OK) {
        error_ = mpg123_strerror(handle_);
        return false;
    }
    int16_t buffer[4608];
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(handle_, buffer, sizeof buffer, &done);
        // The channel count must be refreshed before the conversion below, which picks its branch
        // by it.
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle_, &rate, &channels, &encoding);
            rate_ = rate;
            channels_ = channels;
        }
        const size_t samples = done / sizeof(int16_t);
        if (channels_ == outChannels || channels_ == 0) {
            out.insert(out.end(), buffer, buffer + samples);
        } else if (channels_ == 1) {
            for (size_t i = 0; i < samples; ++i) {
                out.push_back(buffer[i]);
                out.push_back(buffer[i]);
            }
        } else {
            // Summing in int keeps loud pairs from overflowing: 32767 and 32767 give 32767.
            for (size_t i = 0; i + 1 < samples; i += 2)
                out.push_back(int16_t((int(buffer[i]) + int(buffer[i + 1])) / 2));
        }
        if (r == MPG123_OK || r == MPG123_NEW_FORMAT)
            continue;
        // Running out of input is the normal end of a call; a partial frame waits for the next
        // feed.
        if (r == MPG123_NEED_MORE || r == MPG123_DONE)
            return true;
        error_ = mpg123_strerror(handle_);
        return false;
    }
}

} // namespace tovalin::audio
