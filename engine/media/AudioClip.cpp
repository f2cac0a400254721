/*
 * Recognises a WAV or Ogg Vorbis file by its leading bytes, notes its format and keeps it encoded,
 * then turns any requested stretch into floats. Decode fills the fields that GetData later checks
 * a request against before handing it to the PCM or the Vorbis reader. PCM samples are found by
 * arithmetic on the kept bytes, while each Vorbis read opens a new decoder and seeks. No decoding
 * position survives between reads, so they can come in any order.
 */
#include "engine/media/AudioClip.h"

#include "engine/media/Wav.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace engine {
namespace {

bool LooksLikeOgg(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

struct VorbisCloser {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

// An open stream. stb_vorbis allocates only from `memory`, which we own: nothing it takes can leak when a
// damaged stream makes it give up halfway, and headers that ask for more than kMaxVorbisMemory are refused.
struct VorbisStream {
    // Must stay declared before handle: members are destroyed in reverse, and closing the decoder
    // needs this buffer. Moving the vector keeps its heap block, so the handle stays valid when
    // the stream is returned.
    std::vector<char> memory;
    std::unique_ptr<stb_vorbis, VorbisCloser> handle;
};

constexpr std::size_t kFirstVorbisMemory = 256 * 1024;
constexpr std::size_t kMaxVorbisMemory = 16 * 1024 * 1024;

std::optional<VorbisStream> OpenVorbis(const std::vector<uint8_t>& file) {
    if (file.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    // Doubles from 256 KiB to 16 MiB, seven tries at most, so ordinary streams stay cheap.
    for (std::size_t size = kFirstVorbisMemory; size <= kMaxVorbisMemory; size *= 2) {
        VorbisStream stream{std::vector<char>(size), nullptr};
        stb_vorbis_alloc alloc{stream.memory.data(), static_cast<int>(size)};
        int error = 0;
        stream.handle.reset(stb_vorbis_open_memory(file.data(), static_cast<int>(file.size()), &error, &alloc));
        if (stream.handle)
            return stream;
        // Only a lack of memory can be cured by a bigger buffer; other errors would just come
        // back.
        if (error != VORBIS_outofmem)
            return std::nullopt;
    }
    return std::nullopt;
}

// Reads one little-endian sample of bits / 8 bytes and divides by half the range: in 16 bits,
// -32768 becomes -1 and 32767 about 0.99997.
float PcmSample(const uint8_t* p, int bits) {
    switch (bits) {
    case 8:
        return (static_cast<float>(p[0]) - 128.0f) / 128.0f; // 8-bit WAV samples are unsigned
    case 16:
        return static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0f;
    case 24: {
        // The three bytes go into the top of the word so that their sign bit lands in bit 31, and
        // the shift down by 8 extends it. FF FF FF becomes FFFFFF00, then -1.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24);
        return static_cast<float>(v >> 8) / 8388608.0f;
    }
    default: {
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        // A double holds every 32-bit integer exactly, so rounding happens only in the final step
        // to float.
        return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    }
}

} // namespace

std::shared_ptr<AudioClip> AudioClip::Decode(std::vector<uint8_t> bytes, std::string name, bool streamed,
                                             std::string* error) {
    // The constructor is private, which keeps std::make_shared from calling it.
    std::shared_ptr<AudioClip> clip(new AudioClip());
    if (LooksLikeWav(bytes)) {
        auto layout = ReadWavLayout(bytes, error);
        if (!layout)
            return nullptr;
        clip->encoding_ = layout->isFloat ? Encoding::Float : Encoding::Pcm;
        clip->dataOffset_ = layout->dataOffset;
        clip->bitsPerSample_ = layout->bitsPerSample;
        clip->channels_ = layout->channels;
        clip->frequency_ = layout->sampleRate;
        clip->samples_ = static_cast<int64_t>(layout->frames);
    } else if (LooksLikeOgg(bytes)) {
        auto vorbis = OpenVorbis(bytes);
        if (!vorbis) {
            if (error)
                *error = "not a readable Ogg Vorbis stream";
            return nullptr;
        }
        stb_vorbis_info info = stb_vorbis_get_info(vorbis->handle.get());
        unsigned length = stb_vorbis_stream_length_in_samples(vorbis->handle.get());
        if (info.channels < 1 || info.sample_rate < 1 || length == 0) {
            if (error)
                *error = "the Ogg Vorbis stream has no samples";
            return nullptr;
        }
        clip->encoding_ = Encoding::Vorbis;
        clip->channels_ = info.channels;
        clip->frequency_ = static_cast<int>(info.sample_rate);
        clip->samples_ = length;
    } else {
        if (error)
            *error = "neither a WAV file nor an Ogg Vorbis stream";
        return nullptr;
    }
    // Moved only now, because the decoder opened above reads from these bytes and is closed by the
    // end of its branch. dataOffset_ is an offset, not a pointer, so the move does not disturb it.
    clip->file_ = std::move(bytes);
    clip->SetName(std::move(name));
    clip->streamed_ = streamed;
    return clip;
}

std::size_t AudioClip::GetData(std::span<float> out, int64_t offsetFrames) const {
    if (IsDestroyed() || channels_ == 0 || offsetFrames < 0 || offsetFrames >= samples_)
        return 0;
    // Whole frames only: a stereo buffer of 1025 floats takes 512 frames and its last float is
    // left alone. The checks above rule out a division by zero and a negative remainder.
    const std::size_t frames = std::min<std::size_t>(out.size() / channels_, samples_ - offsetFrames);
    if (frames == 0)
        return 0;
    return encoding_ == Encoding::Vorbis ? ReadVorbis(out, offsetFrames, frames) : ReadPcm(out, offsetFrames, frames);
}

std::size_t AudioClip::ReadPcm(std::span<float> out, int64_t offsetFrames, std::size_t frames) const {
    const std::size_t sampleBytes = static_cast<std::size_t>(bitsPerSample_) / 8;
    // For 16-bit stereo, frame 10 starts 10 * 2 * 2 = 40 bytes after dataOffset_.
    const uint8_t* at = file_.data() + dataOffset_ + static_cast<std::size_t>(offsetFrames) * channels_ * sampleBytes;
    const std::size_t count = frames * channels_;
    for (std::size_t i = 0; i < count; ++i, at += sampleBytes) {
        if (encoding_ == Encoding::Float)
            std::memcpy(&out[i], at, sizeof(float));
        else
            out[i] = PcmSample(at, bitsPerSample_);
    }
    return frames;
}

std::size_t AudioClip::ReadVorbis(std::span<float> out, int64_t offsetFrames, std::size_t frames) const {
    auto vorbis = OpenVorbis(file_);
    // The cast loses nothing: samples_ came from an unsigned length and the offset is below it.
    if (!vorbis || !stb_vorbis_seek(vorbis->handle.get(), static_cast<unsigned>(offsetFrames)))
        return 0;
    std::size_t done = 0;
    while (done < frames) {
        // The decoder counts floats, not frames, in an int; blocks of 4096 frames keep that
        // product small.
        const std::size_t want = std::min<std::size_t>(frames - done, 4096);
        int got = stb_vorbis_get_samples_float_interleaved(
            vorbis->handle.get(), channels_, out.data() + done * channels_, static_cast<int>(want * channels_));
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The format fields stay, so length() still answers; GetData tests IsDestroyed() before it would
// touch the emptied bytes.
void AudioClip::Release() {
    file_ = {};
}

} // namespace engine
