/*
 * Moves the playing sources along by real time once per frame and describes what sounded to the
 * output as voices. Sources join the list through Start and leave it only in Step, so stopping one
 * elsewhere merely clears its flag.
 */
#include "engine/media/AudioMixer.h"

#include "engine/core/Engine.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Frame times add up with rounding errors; a clip within a nanosecond of its end has ended.
constexpr double kEndTolerance = 1e-9;

} // namespace

// The clock starts at the present time, so the first step does not count the time before the mixer
// existed.
AudioMixer::AudioMixer(Engine& engine)
    : engine_(engine), system_(engine.AddSystem(Phase::Input, [this] { Step(); })),
      output_(std::make_unique<SilentOutput>()), lastRealtime_(engine.GetTime().realtimeSinceStartup) {}

void AudioMixer::SetListenerVolume(float volume) {
    listenerVolume_ = std::clamp(volume, 0.0f, 1.0f);
}

// Null selects silence, so output_ is never null and Step can call it unchecked.
void AudioMixer::SetOutput(std::unique_ptr<AudioOutput> output) {
    output_ = output ? std::move(output) : std::make_unique<SilentOutput>();
}

std::size_t AudioMixer::PlayingCount() const {
    return static_cast<std::size_t>(
        std::count_if(playing_.begin(), playing_.end(), [](const Ref<AudioSource>& s) { return s && s->playing_; }));
}

void AudioMixer::Start(AudioSource& source) {
    // A source stopped and played again within one frame is still listed.
    if (std::find(playing_.begin(), playing_.end(), Ref<AudioSource>(&source)) == playing_.end())
        playing_.emplace_back(&source);
}

void AudioMixer::Step() {
    const double now = engine_.GetTime().realtimeSinceStartup;
    const double elapsed = std::max(0.0, now - lastRealtime_);
    lastRealtime_ = now;
    // Goes first because the loop below dereferences every entry.
    std::erase_if(playing_, [](const Ref<AudioSource>& s) { return !s || !s->playing_; });
    voices_.clear();
    for (auto& ref : playing_) {
        AudioSource& s = *ref;
        const double length = s.clip_ && !s.clip_->IsDestroyed() ? s.clip_->length() : 0;
        if (length <= 0) {
            s.Stop();
            continue;
        }
        // With a 1 s clip at 0.9 and 0.25 s elapsed, a one-shot sounds for 0.1 s and stops; a loop
        // sounds for 0.25 s and wraps to 0.15.
        const double sounded = s.loop_ ? elapsed : std::min(elapsed, length - s.position_);
        voices_.push_back({s.clip_, s.position_, sounded, s.volume_, s.loop_});
        s.position_ += elapsed;
        if (s.position_ >= length - kEndTolerance) {
            if (s.loop_)
                s.position_ = std::fmod(s.position_, length);
            else
                s.Stop();
        }
    }
    // Sources that ended above are removed only now, as erasing inside the loop would break its
    // iteration.
    std::erase_if(playing_, [](const Ref<AudioSource>& s) { return !s->playing_; });
    output_->Mix(voices_, listenerVolume_, elapsed);
}

float AudioListener::volume() {
    return Engine::Current().Extension<AudioMixer>().listenerVolume();
}
void AudioListener::SetVolume(float volume) {
    Engine::Current().Extension<AudioMixer>().SetListenerVolume(volume);
}

} // namespace engine
