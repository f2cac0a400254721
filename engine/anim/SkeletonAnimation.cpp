/*
 * Plays named animations on numbered tracks and turns the time of track 0 into a sprite on the
 * object's Image. Configure or SetAnimations fills the table of durations, and SetAnimation copies
 * a duration from it into a track entry. Each Update first advances the tracks, which raises the
 * completion events, and then picks the frame, so an animation set by a listener on track 0 is the
 * one drawn in that same update. Names must be in the table before SetAnimation can play them.
 */
#include "engine/anim/SkeletonAnimation.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/ui/Image.h"
#include "engine/ui/SpriteLookup.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace engine {

const TrackEntry* AnimationState::SetAnimation(int track, const std::string& name, bool loop) {
    auto it = durations_.find(name);
    if (it == durations_.end()) {
        Log::Error("SkeletonAnimation: no animation named \"" + name + "\"");
        tracks_.erase(track);
        return nullptr;
    }
    TrackEntry& entry = tracks_[track];
    // The duration is copied into the entry, so a later SetAnimations does not alter what is
    // already playing.
    entry = {track, name, it->second, loop, 0};
    return &entry;
}

const TrackEntry* AnimationState::GetCurrent(int track) const {
    auto it = tracks_.find(track);
    return it == tracks_.end() ? nullptr : &it->second;
}

void AnimationState::ClearTrack(int track) {
    tracks_.erase(track);
}

void AnimationState::Advance(float seconds) {
    // Completion listeners may set or clear tracks: collect what completed first, then tell them.
    std::vector<TrackEntry> completed;
    for (auto& [track, e] : tracks_) {
        float before = e.time;
        e.time += seconds;
        if (!e.loop) {
            // Only the step that crosses the end counts, so a single play completes once though
            // its entry stays on the track and its time keeps growing. A zero duration completes
            // on the first step that moves time.
            if (before < e.duration || (before == 0 && e.duration == 0 && seconds > 0))
                if (e.time >= e.duration)
                    completed.push_back(e);
            continue;
        }
        if (e.duration <= 0)
            continue;
        // One completion for every end of a loop passed in this step.
        for (auto ends = static_cast<long>(e.time / e.duration) - static_cast<long>(before / e.duration); ends > 0;
             --ends)
            completed.push_back(e);
    }
    for (auto& e : completed)
        Complete.Raise(e);
}

void SkeletonAnimation::SetAnimations(std::map<std::string, float> durations, std::string startingAnimation,
                                      bool startingLoop) {
    state_.durations_ = std::move(durations);
    starting_ = std::move(startingAnimation);
    startingLoop_ = startingLoop;
}

void SkeletonAnimation::Configure(const TemplateSettings& settings) {
    std::map<std::string, float> durations;
    // Parsing with exceptions off gives a discarded value for malformed text; both lookups then
    // find nothing and the duration table ends up empty.
    auto j = nlohmann::json::parse(settings.Text(), nullptr, false);
    if (auto it = j.find("animations"); it != j.end() && it->is_object())
        for (auto& [name, seconds] : it->items())
            if (seconds.is_number())
                durations[name] = seconds.get<float>();
    SetAnimations(std::move(durations), settings.GetString("startingAnimation"), settings.GetBool("loop"));
    if (auto it = j.find("frames"); it != j.end() && it->is_object())
        for (auto& [name, sprites] : it->items()) {
            std::vector<std::shared_ptr<Sprite>> frames;
            // Names that are not found are skipped, and the sprites that remain share the whole
            // duration.
            for (auto& sprite : sprites)
                if (sprite.is_string())
                    if (auto found = SpriteLookup::Current().Find(sprite.get<std::string>()))
                        frames.push_back(std::move(found));
            SetFrames(name, std::move(frames));
        }
}

void SkeletonAnimation::SetFrames(const std::string& animation, std::vector<std::shared_ptr<Sprite>> frames) {
    frames_[animation] = std::move(frames);
}

void SkeletonAnimation::ShowFrame() {
    const TrackEntry* entry = state_.GetCurrent(0);
    auto* image = gameObject().GetComponent<Image>();
    if (!entry || !image)
        return;
    auto it = frames_.find(entry->animation);
    if (it == frames_.end() || it->second.empty())
        return;
    const auto count = it->second.size();
    // A zero duration counts as one full play: a single play shows the last frame, a loop the
    // first.
    const float t = entry->duration > 0 ? entry->time / entry->duration : 1;
    // A loop wraps; a single play stays on its last frame.
    const float phase = entry->loop ? t - static_cast<float>(static_cast<long>(t)) : std::min(t, 1.0f);
    // With 4 frames over 2 seconds, time 1.2 gives 0.6 * 4 = 2.4, so frame 2. A finished play
    // gives 4, which the min brings back to 3.
    const auto frame = std::min(count - 1, static_cast<std::size_t>(phase * static_cast<float>(count)));
    if (image->sprite() != it->second[frame])
        image->SetSprite(it->second[frame]);
}

void SkeletonAnimation::Start() {
    // An animation put on track 0 before Start takes precedence over the starting one.
    if (!starting_.empty() && !state_.GetCurrent(0))
        state_.SetAnimation(0, starting_, startingLoop_);
    ShowFrame();
}

void SkeletonAnimation::Update() {
    state_.Advance(static_cast<float>(Time::Current().deltaTime) * timeScale);
    ShowFrame();
}

} // namespace engine
