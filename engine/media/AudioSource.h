#pragma once
// A component that plays an audio clip through the engine's mixer (AudioMixer.h).
//
//   auto* source = object->AddComponent<engine::AudioSource>();
//   source->SetClip(clip);
//   source->Play();                 // isPlaying() until the clip has played (for ever with SetLoop(true))
//
// With play-on-creation set (the default), a source with a clip starts playing each time it is enabled.
// Disabling the component or deactivating its object stops it.
#include "engine/core/Component.h"

#include <memory>

namespace engine {

class AudioClip;

class AudioSource final : public Behaviour {
public:
    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // Another clip stops what is playing.
    void SetClip(std::shared_ptr<AudioClip> clip);
    float volume() const { return volume_; }
    void SetVolume(float volume); // clamped to 0..1
    bool loop() const { return loop_; }
    void SetLoop(bool loop) { loop_ = loop; }
    bool playOnAwake() const { return playOnAwake_; }
    void SetPlayOnAwake(bool play) { playOnAwake_ = play; }

    // Plays the clip from its start (again, when it is playing). Nothing without a clip; a source that is
    // not active and enabled writes a warning and does not play.
    void Play();
    void Stop();
    bool isPlaying() const { return playing_; }
    // The playing position in seconds.
    double time() const { return position_; }

protected:
    void OnEnable() override;
    void OnDisable() override { Stop(); }

private:
    friend class AudioMixer;
    std::shared_ptr<AudioClip> clip_;
    float volume_ = 1;
    bool loop_ = false;
    bool playOnAwake_ = true;
    bool playing_ = false;
    double position_ = 0;
};

} // namespace engine
