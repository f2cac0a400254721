#pragma once
// A sound: a WAV (PCM or float samples) or Ogg Vorbis file, kept encoded and decoded on demand by GetData.
//
//   std::string error;
//   auto clip = engine::AudioClip::Decode(bytes, "click", false, &error);
//   if (clip) { double seconds = clip->length(); }
#include "engine/media/AssetObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

class AudioClip final : public AssetObject {
public:
    // nullptr, with *error set, when the bytes are neither a well-formed WAV file nor an Ogg Vorbis stream.
    // streamed marks a clip meant to be streamed from its file rather than held decoded.
    static std::shared_ptr<AudioClip> Decode(std::vector<uint8_t> bytes, std::string name, bool streamed = false,
                                             std::string* error = nullptr);

    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    // Samples per channel.
    int64_t samples() const { return samples_; }
    // Seconds.
    double length() const { return frequency_ > 0 ? static_cast<double>(samples_) / frequency_ : 0; }
    bool streamed() const { return streamed_; }

    // Decodes interleaved samples in -1..1 from the frame offsetFrames on into out (a whole number of frames
    // fits: out.size() / channels()). Answers the frames written; fewer near the end, 0 past it or once
    // destroyed.
    std::size_t GetData(std::span<float> out, int64_t offsetFrames) const;

protected:
    void Release() override;

private:
    enum class Encoding { Pcm, Float, Vorbis };
    AudioClip() = default;
    std::size_t ReadPcm(std::span<float> out, int64_t offsetFrames, std::size_t frames) const;
    std::size_t ReadVorbis(std::span<float> out, int64_t offsetFrames, std::size_t frames) const;

    std::vector<uint8_t> file_;
    Encoding encoding_ = Encoding::Pcm;
    std::size_t dataOffset_ = 0; // WAV: where the samples start
    int bitsPerSample_ = 0;      // WAV
    int channels_ = 0;
    int frequency_ = 0;
    int64_t samples_ = 0;
    bool streamed_ = false;
};

} // namespace engine
