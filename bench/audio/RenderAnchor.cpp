// The floor for `duzuzuda-cli play --render`: a renderer that streams. It decodes the voice
// once and the music once per pass (libmpg123, gapless, 16-bit), mixes them in float with the
// music's two-second fades at every pass, and writes 16-bit stereo WAV, a block at a time,
// holding nothing but the blocks. The session ends half a second before the voice does, as
// the player's does.
//
//   bench_render_anchor VOICE.mp3 MUSIC.mp3 OUT.wav
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr long kBlock = 4096;
constexpr double kFadeSeconds = 2.0;
constexpr double kEarlyEnd = 0.5;

struct Stream {
    mpg123_handle *handle = nullptr;
    int channels = 0;
    long frames = 0; // the clip's length (gapless, from a scan)
    long position = 0;

    bool open(const char *path)
    {
        int err = MPG123_OK;
        handle = mpg123_new(nullptr, &err);
        if (!handle)
            return false;
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
        mpg123_format_none(handle);
        mpg123_format(handle, kRate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(handle, path) != MPG123_OK)
            return false;
        long rate = 0;
        int enc = 0;
        if (mpg123_getformat(handle, &rate, &channels, &enc) != MPG123_OK || rate != kRate)
            return false;
        mpg123_scan(handle);
        frames = long(mpg123_length(handle));
        return frames > 0;
    }
    // Up to `count` frames into `out` (interleaved at `channels`); 0 at the end.
    long read(int16_t *out, long count)
    {
        size_t done = 0;
        const int r = mpg123_read(handle, reinterpret_cast<unsigned char *>(out), size_t(count * channels) * 2, &done);
        if (r != MPG123_OK && r != MPG123_DONE && done == 0)
            return 0;
        const long n = long(done / 2 / size_t(channels));
        position += n;
        return n;
    }
    void rewind()
    {
        mpg123_seek(handle, 0, SEEK_SET);
        position = 0;
    }
};

void put32(std::FILE *f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE *f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void header(std::FILE *f, uint32_t frames)
{
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + frames * 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, kRate);
    put32(f, kRate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, frames * 4);
}

// Adds `n` frames of `src` (mono or stereo) times `gain` into stereo floats.
void add(const int16_t *src, int channels, float *dst, long n, float gain)
{
    const float g = gain / 32768.0f;
    if (channels == 1) {
        for (long k = 0; k < n; ++k) {
            const float s = float(src[k]) * g;
            dst[2 * k] += s;
            dst[2 * k + 1] += s;
        }
    } else {
        for (long k = 0; k < 2 * n; ++k)
            dst[k] += float(src[k]) * g;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VOICE.mp3 MUSIC.mp3 OUT.wav\n", argv[0]);
        return 2;
    }
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    Stream voice, music;
    if (!voice.open(argv[1]) || !music.open(argv[2])) {
        std::fprintf(stderr, "cannot decode the input at %d Hz\n", kRate);
        return 1;
    }
    std::FILE *out = std::fopen(argv[3], "wb");
    if (!out)
        return 1;
    const long total = std::max(0L, voice.frames - long(std::llround(kEarlyEnd * kRate)));
    header(out, uint32_t(total));

    std::vector<int16_t> pcm(size_t(2 * kBlock));
    std::vector<float> mix(size_t(2 * kBlock));
    std::vector<int16_t> wav(size_t(2 * kBlock));
    const double fade = kFadeSeconds * kRate;
    for (long done = 0; done < total;) {
        const long n = std::min(kBlock, total - done);
        std::fill(mix.begin(), mix.begin() + 2 * n, 0.0f);
        for (long at = 0; at < n;) {
            const long got = voice.read(pcm.data(), n - at);
            if (got <= 0)
                break;
            add(pcm.data(), voice.channels, mix.data() + 2 * at, got, 1.0f);
            at += got;
        }
        for (long at = 0; at < n;) {
            if (music.position >= music.frames)
                music.rewind();
            const long got = music.read(pcm.data(), std::min(n - at, music.frames - music.position));
            if (got <= 0) {
                music.rewind();
                continue;
            }
            // The volume of the pass's fades, once per piece as the player sets it per frame.
            const double p = double(music.position - got);
            const double edge = std::min(p, double(music.frames) - p);
            add(pcm.data(), music.channels, mix.data() + 2 * at, got, float(std::clamp(edge / fade, 0.0, 1.0)));
            at += got;
        }
        for (long k = 0; k < 2 * n; ++k)
            wav[size_t(k)] = int16_t(std::lrint(std::clamp(mix[size_t(k)], -1.0f, 1.0f) * 32767.0f));
        std::fwrite(wav.data(), 2, size_t(2 * n), out);
        done += n;
    }
    const bool ok = std::fclose(out) == 0;
    mpg123_delete(voice.handle);
    mpg123_delete(music.handle);
    return ok ? 0 : 1;
}
