/*
 * Recognises a WAV or Ogg Vorbis file in memory and serves its audio as interleaved float samples.
 * Decode only checks the file and records its layout; the clip keeps the encoded bytes, and
 * samples are converted when GetData asks for them. GetData limits the request to the clip's
 * length and passes it to ReadPcm, which computes the byte position directly, or to ReadVorbis,
 * which opens a fresh decoder and seeks. Both rely on the layout that Decode accepted.
 */
#include "engine/media/AudioClip.h"

#include "engine/media/Wav.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace engine {
namespace {

// The size is tested first, so shorter input is never compared.
bool LooksLikeOgg(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

// An open Ogg Vorbis stream over a file held in memory, through libvorbisfile. Heap-held: the library keeps
// the address of the read position.
class VorbisStream {
public:
    // The stream refers to the caller's vector without copying it, so the vector must outlive the
    // stream and stay unchanged. No close callback is given, because the bytes belong to the
    // caller.
    static std::unique_ptr<VorbisStream> Open(const std::vector<uint8_t>& file) {
        std::unique_ptr<VorbisStream> stream(new VorbisStream(file));
        const ov_callbacks callbacks{Read, Seek, nullptr, Tell};
        // On failure the library has cleared the stream itself.
        if (ov_open_callbacks(stream.get(), &stream->vorbis_, nullptr, 0, callbacks) != 0)
            return nullptr;
        // Set only after success, so the destructor doesn't clear a stream the library has already
        // cleared.
        stream->open_ = true;
        return stream;
    }
    ~VorbisStream() {
        if (open_)
            ov_clear(&vorbis_);
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    OggVorbis_File* get() { return &vorbis_; }

private:
    explicit VorbisStream(const std::vector<uint8_t>& file) : file_(file) {}

    // Follows fread: it copies whole items and returns their number, 0 at the end. With 10 bytes
    // left, a request for five 4-byte items copies 8 bytes and returns 2. at_ never passes the
    // file's size, so the subtraction can't wrap.
    static std::size_t Read(void* to, std::size_t size, std::size_t count, void* source) {
        auto* self = static_cast<VorbisStream*>(source);
        if (size == 0)
            return 0;
        const std::size_t items = std::min(count, (self->file_.size() - self->at_) / size);
        std::memcpy(to, self->file_.data() + self->at_, items * size);
        self->at_ += items * size;
        return items;
    }
    static int Seek(void* source, ogg_int64_t offset, int whence) {
        auto* self = static_cast<VorbisStream*>(source);
        const auto size = static_cast<ogg_int64_t>(self->file_.size());
        const ogg_int64_t base = whence == SEEK_SET   ? 0
                                 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(self->at_)
                                                      : size;
        // Tested before adding, so a huge offset can't overflow. At position 40 of a 100-byte
        // file, a relative seek accepts -40 to 60; landing exactly on the end is allowed.
        if (offset < -base || offset > size - base)
            return -1;
        self->at_ = static_cast<std::size_t>(base + offset);
        return 0;
    }
    static long Tell(void* source) { return static_cast<long>(static_cast<VorbisStream*>(source)->at_); }

    const std::vector<uint8_t>& file_;
    std::size_t at_ = 0;
    OggVorbis_File vorbis_{};
    bool open_ = false;
};

// Reads one little-endian sample and divides by half its range: 8-bit 0 gives -1 and 128 gives 0.
// A depth other than 8, 16 or 24 is read as four bytes.
float PcmSample(const uint8_t* p, int bits) {
    switch (bits) {
    case 8:
        return (static_cast<float>(p[0]) - 128.0f) / 128.0f; // 8-bit WAV samples are unsigned
    case 16:
        return static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0f;
    case 24: {
        // The three bytes go to the top of the word so that the shift back down copies the sign:
        // FF FF FF becomes -256, then -1.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24);
        return static_cast<float>(v >> 8) / 8388608.0f;
    }
    default: {
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        // A double holds each 32-bit value exactly, so rounding happens only in the cast to float;
        // the largest sample rounds to 1.0.
        return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    }
}

} // namespace

std::shared_ptr<AudioClip> AudioClip::Decode(std::vector<uint8_t> bytes, std::string name, bool streamed,
                                             std::string* error) {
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
        // Refers to bytes, so it must be gone before they are moved into the clip; the end of this
        // branch sees to that.
        auto vorbis = VorbisStream::Open(bytes);
        if (!vorbis) {
            if (error)
                *error = "not a readable Ogg Vorbis stream";
            return nullptr;
        }
        const vorbis_info* info = ov_info(vorbis->get(), 0);
        // Link -1 asks for the total over all links; a negative result is an error and is rejected
        // below along with 0.
        const ogg_int64_t length = ov_pcm_total(vorbis->get(), -1);
        // Chained streams play as one clip only when every link has the first one's layout.
        bool oneLayout = info != nullptr;
        for (long link = 1; oneLayout && link < ov_streams(vorbis->get()); ++link) {
            const vorbis_info* next = ov_info(vorbis->get(), static_cast<int>(link));
            oneLayout = next && next->channels == info->channels && next->rate == info->rate;
        }
        // oneLayout is false when info is null, so testing it first protects the reads of info.
        // The INT_MAX test covers the later cast of the rate to int.
        if (!oneLayout || info->channels < 1 || info->rate < 1 || info->rate > INT_MAX || length <= 0) {
            if (error)
                *error = oneLayout ? "the Ogg Vorbis stream has no samples"
                                   : "the Ogg Vorbis stream changes its channels or rate";
            return nullptr;
        }
        clip->encoding_ = Encoding::Vorbis;
        clip->channels_ = info->channels;
        clip->frequency_ = static_cast<int>(info->rate);
        clip->samples_ = length;
    } else {
        if (error)
            *error = "neither a WAV file nor an Ogg Vorbis stream";
        return nullptr;
    }
    clip->file_ = std::move(bytes);
    clip->SetName(std::move(name));
    clip->streamed_ = streamed;
    return clip;
}

// Returns frames, not floats. With 1000 floats of room in stereo, 500 frames fit, but only 100 are
// read from frame 44000 of 44100. The destroyed test is needed because Release empties file_ and
// leaves samples_ as it was.
std::size_t AudioClip::GetData(std::span<float> out, int64_t offsetFrames) const {
    if (IsDestroyed() || channels_ == 0 || offsetFrames < 0 || offsetFrames >= samples_)
        return 0;
    const std::size_t frames = std::min<std::size_t>(out.size() / channels_, samples_ - offsetFrames);
    if (frames == 0)
        return 0;
    return encoding_ == Encoding::Vorbis ? ReadVorbis(out, offsetFrames, frames) : ReadPcm(out, offsetFrames, frames);
}

std::size_t AudioClip::ReadPcm(std::span<float> out, int64_t offsetFrames, std::size_t frames) const {
    const std::size_t sampleBytes = static_cast<std::size_t>(bitsPerSample_) / 8;
    // A frame is one sample per channel, so frame 100 of 16-bit stereo starts 100 * 2 * 2 = 400
    // bytes into the data.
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

// Each call has its own decoder, so no position carries over between calls, at the cost of reading
// the headers again.
std::size_t AudioClip::ReadVorbis(std::span<float> out, int64_t offsetFrames, std::size_t frames) const {
    auto vorbis = VorbisStream::Open(file_);
    if (!vorbis || ov_pcm_seek(vorbis->get(), offsetFrames) != 0)
        return 0;
    std::size_t done = 0;
    while (done < frames) {
        float** pcm = nullptr;
        int link = 0;
        // The cap keeps the count within int; the library may return fewer frames, so the loop
        // goes on from what it got.
        const long want = static_cast<long>(std::min<std::size_t>(frames - done, 4096));
        const long got = ov_read_float(vorbis->get(), &pcm, static_cast<int>(want), &link);
        if (got <= 0)
            break; // the end, or damage: what was read is kept
        for (long i = 0; i < got; ++i)
            for (int c = 0; c < channels_; ++c)
                out[(done + static_cast<std::size_t>(i)) * channels_ + c] = pcm[c][i];
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void AudioClip::Release() {
    file_ = {};
}

} // namespace engine
