#pragma once
// The engine's mixer: an engine extension (Engine::Extension<AudioMixer>()) that, at the start of every
// frame, advances the playing sources by the real time that passed (Time::realtimeSinceStartup, virtual in
// tests), ends the clips that have played out, wraps looping ones, and hands what sounded to its output.
// The default output is silent, so playback takes as long as on a device without a sound card.
//
// AudioListener is the master volume that scales every sound.
#include "engine/core/Event.h"
#include "engine/core/Ref.h"

#include <memory>
#include <span>
#include <vector>

namespace engine {

class AudioClip;
class AudioSource;
class Engine;

// One source's share of the last frame: the clip sounded for `seconds` from `position` (wrapping for a loop).
struct Voice {
    std::shared_ptr<const AudioClip> clip;
    double position = 0;
    double seconds = 0;
    float volume = 1;
    bool loop = false;
};

// Where the mixer's sound goes, once per frame.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void Mix(std::span<const Voice> voices, float listenerVolume, double seconds) = 0;
};

class SilentOutput final : public AudioOutput {
public:
    void Mix(std::span<const Voice>, float, double) override {}
};

class AudioMixer {
public:
    explicit AudioMixer(Engine& engine);

    float listenerVolume() const { return listenerVolume_; }
    void SetListenerVolume(float volume); // clamped to 0..1
    void SetOutput(std::unique_ptr<AudioOutput> output);
    // Sources playing now.
    std::size_t PlayingCount() const;

private:
    friend class AudioSource;
    void Start(AudioSource& source);
    void Step();

    Engine& engine_;
    Subscription system_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<Ref<AudioSource>> playing_;
    std::vector<Voice> voices_; // reused every frame
    double lastRealtime_;
    float listenerVolume_ = 1;
};

// The master volume of the running engine's mixer.
struct AudioListener {
    static float volume();
    static void SetVolume(float volume);
};

} // namespace engine
