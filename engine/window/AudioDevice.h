#pragma once
// The mixer's sound on an SDL audio device: what sounded each frame, mixed to stereo floats at the device's
// rate, kept from clipping (AudioLimiter) and queued. Without a sound card or sound server it opens SDL's
// dummy driver at once, which plays nothing but keeps time (probing the others would print their errors);
// the SDL_AUDIODRIVER environment variable, when set, chooses the driver (the tests record with "disk").
//
//   if (auto device = engine::AudioDevice::Open(&error))
//       engine::Engine::Current().Extension<engine::AudioMixer>().SetOutput(std::move(device));
#include "engine/media/AudioLimiter.h"
#include "engine/media/AudioMixer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class SdlSubsystem;

class AudioDevice final : public AudioOutput {
public:
    // Null, with *error set, when not even the dummy driver opens.
    static std::unique_ptr<AudioDevice> Open(std::string* error = nullptr);
    ~AudioDevice() override;

    void Mix(std::span<const Voice> voices, float listenerVolume, double seconds) override;
    // The driver in use ("dummy" without a sound card).
    const std::string& driver() const { return driver_; }
    int frequency() const { return frequency_; }

private:
    AudioDevice(std::unique_ptr<SdlSubsystem> audio, uint32_t device, int frequency, std::string driver);
    void AddVoice(const Voice& voice, float volume, std::size_t frames);

    std::unique_ptr<SdlSubsystem> audio_;
    uint32_t device_;
    int frequency_;
    std::string driver_;
    double pendingFrames_ = 0;   // the fraction of a frame left over from the last mix
    std::vector<float> mix_;     // stereo, reused
    std::vector<float> decoded_; // one voice's samples, reused
    AudioLimiter limiter_;
};

} // namespace engine
