/*
 * Holds the playback state that the mixer, a friend, moves along: Play rewinds and registers the
 * source, then the mixer's step advances position_ and stops it at the end.
 */
#include "engine/media/AudioSource.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioMixer.h"

#include <algorithm>

namespace engine {

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == clip_)
        return;
    Stop();
    clip_ = std::move(clip);
}

void AudioSource::SetVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

void AudioSource::Play() {
    if (!isActiveAndEnabled()) {
        Log::Warning("Can not play a disabled audio source (" + gameObject().name() + ")");
        return;
    }
    if (!clip_ || clip_->IsDestroyed())
        return;
    position_ = 0;
    // A playing source is already listed, so rewinding is enough to restart it.
    if (!playing_)
        Engine::Current().Extension<AudioMixer>().Start(*this);
    playing_ = true;
}

// The mixer drops the source from its list at its next step.
void AudioSource::Stop() {
    playing_ = false;
    position_ = 0;
}

void AudioSource::OnEnable() {
    if (playOnAwake_ && clip_)
        Play();
}

} // namespace engine
