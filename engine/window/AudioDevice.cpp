/*
 * Opens an SDL output, falling back to the dummy driver, then turns each stretch of elapsed time
 * into a block of queued stereo floats. Mix converts the time to whole device frames, has AddVoice
 * decode, resample and add each playable voice to a shared buffer, limits the sum and queues it.
 * The two sample buffers are members overwritten on later calls, so calls to Mix must not overlap.
 */
#include "engine/window/AudioDevice.h"

#include "engine/media/AudioClip.h"
#include "engine/window/SdlSubsystem.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace engine {
namespace {

constexpr int kFrequency = 44100;
constexpr int kChannels = 2;
// More than this much queued means the device is behind: the mix is dropped rather than lagging further.
constexpr double kMaxQueuedSeconds = 0.25;
constexpr const char* kDummyDriver = "dummy";

// Whether a sound card or a sound server could take the sound. Without either, probing SDL's drivers makes
// the sound libraries print errors on their way to the dummy driver.
bool SoundOutputPresent() {
    std::error_code ec;
    // The error code makes a missing directory an empty listing instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec))
        if (entry.path().filename().string().starts_with("pcm"))
            return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::getenv("PULSE_SERVER") ||
           (runtime && (std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ec) ||
                        std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0", ec)));
}

} // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(std::string* error) {
    // A driver named in the environment skips the probe, so the caller's choice is tried first.
    if (!std::getenv("SDL_AUDIODRIVER") && !SoundOutputPresent())
        SDL_SetHint(SDL_HINT_AUDIODRIVER, kDummyDriver);
    auto audio = SdlSubsystem::Start(SDL_INIT_AUDIO, error);
    SDL_AudioSpec want{}, have{};
    want.freq = kFrequency;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    // No callback is set, which is what lets Mix push sound with SDL_QueueAudio. The device takes
    // 1024 frames at a time, about 23 ms at 44100 Hz.
    want.samples = 1024;
    SDL_AudioDeviceID device = audio ? SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0) : 0;
    if (device == 0) {
        // No sound card (a build machine, a container): the dummy driver still takes the sound, in time.
        audio.reset();
        SDL_SetHint(SDL_HINT_AUDIODRIVER, kDummyDriver);
        audio = SdlSubsystem::Start(SDL_INIT_AUDIO, error);
        device = audio ? SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0) : 0;
    }
    if (device == 0) {
        if (error)
            *error = std::string("no audio device: ") + SDL_GetError();
        return nullptr;
    }
    // SDL opens devices paused, and queued sound would not play until this.
    SDL_PauseAudioDevice(device, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::unique_ptr<AudioDevice>(
        new AudioDevice(std::move(audio), device, have.freq, driver ? driver : "unknown"));
}

AudioDevice::AudioDevice(std::unique_ptr<SdlSubsystem> audio, uint32_t device, int frequency, std::string driver)
    : audio_(std::move(audio)), device_(device), frequency_(frequency), driver_(std::move(driver)) {}

// The device closes here, before the audio_ member is destroyed and lets go of the subsystem.
AudioDevice::~AudioDevice() {
    SDL_CloseAudioDevice(device_);
}

void AudioDevice::AddVoice(const Voice& voice, float volume, std::size_t frames) {
    const AudioClip& clip = *voice.clip;
    const int channels = clip.channels();
    const double rate = clip.frequency();
    if (channels <= 0 || rate <= 0 || clip.samples() <= 0)
        return;
    // The clip's frames this voice covers, read in one go (wrapping for a loop), then resampled.
    const auto first = static_cast<int64_t>(voice.position * rate);
    // A 22050 Hz clip sounding for 1/60 s covers 367.5 frames, so 369 are read: rounded up, plus
    // one to spare.
    const auto count = static_cast<std::size_t>(std::ceil(voice.seconds * rate)) + 1;
    decoded_.assign(count * static_cast<std::size_t>(channels), 0.0f);
    std::size_t got = 0;
    int64_t at = first;
    while (got < count) {
        const std::size_t n = clip.GetData({decoded_.data() + got * channels, (count - got) * channels}, at);
        got += n;
        if (n == 0) {
            if (!voice.loop)
                break;
            // A loop that reaches the clip's end goes on from its first frame, while a voice that
            // does not loop stops with fewer frames than asked.
            at = 0;
        } else {
            at += static_cast<int64_t>(n);
        }
    }
    const std::size_t soundFrames = std::min(frames, static_cast<std::size_t>(voice.seconds * frequency_));
    for (std::size_t i = 0; i < soundFrames; ++i) {
        // Takes the clip frame at or before the output's time, without interpolation: at 22050 Hz
        // into 44100, output frames 6 and 7 both read frame 3. The index is held at the last
        // decoded frame, and with none decoded the check below ends the loop.
        const auto source = std::min(got ? got - 1 : 0, static_cast<std::size_t>(i * rate / frequency_));
        if (source >= got)
            break;
        const float left = decoded_[source * channels];
        // Mono plays on both sides; channels past the second are not heard.
        const float right = decoded_[source * channels + (channels > 1 ? 1 : 0)];
        mix_[i * kChannels] += left * volume;
        mix_[i * kChannels + 1] += right * volume;
    }
}

void AudioDevice::Mix(std::span<const Voice> voices, float listenerVolume, double seconds) {
    // Carrying the fraction keeps the sound in step with time: at 1/144 s a call is worth 306.25
    // frames, so three calls mix 306 and the fourth 307.
    pendingFrames_ += seconds * frequency_;
    const auto frames = static_cast<std::size_t>(pendingFrames_);
    pendingFrames_ -= static_cast<double>(frames);
    if (frames == 0)
        return;
    const double queued = static_cast<double>(SDL_GetQueuedAudioSize(device_)) / (sizeof(float) * kChannels);
    if (queued / frequency_ > kMaxQueuedSeconds)
        return;
    mix_.assign(frames * kChannels, 0.0f);
    for (const Voice& voice : voices)
        if (voice.clip && voice.seconds > 0)
            AddVoice(voice, voice.volume * listenerVolume, frames);
    // Limiting comes after all voices are added, since it is their sum that can exceed full scale.
    limiter_.Process(mix_);
    SDL_QueueAudio(device_, mix_.data(), static_cast<uint32_t>(mix_.size() * sizeof(float)));
}

} // namespace engine
