#pragma once
// The skeletal-animation stand-in: a graphic that knows its animations by name and duration, plays them on
// tracks, with or without looping, and raises a completion event each time an animation reaches its end
// (every loop, for a looping one). It draws track 0 as a flip book: an animation given frames (sprites)
// shows them in turn over its duration on the Image of its object; without frames it draws nothing.
//
//   auto* ani = object->AddComponent<engine::SkeletonAnimation>();
//   ani->SetAnimations({{"1", 1.2f}, {"2", 0.8f}, {"3", 1.0f}}, "1");   // the intro plays first
//   auto listener = ani->state().Complete.Add([ani](const engine::TrackEntry& e) {
//       ani->state().SetAnimation(0, "2", true);
//   });
#include "engine/core/Component.h"
#include "engine/core/NamedEvents.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Sprite;
class TemplateSettings;

struct TrackEntry {
    int track = 0;
    std::string animation;
    float duration = 0;
    bool loop = false;
    float time = 0; // seconds into the current play
};

// Tracks and the completion event, as the animation runtime's state.
class AnimationState {
public:
    // Starts the animation on the track, replacing what played there. An unknown name clears the track and
    // answers null (with an error line).
    const TrackEntry* SetAnimation(int track, const std::string& name, bool loop);
    const TrackEntry* GetCurrent(int track) const;
    void ClearTrack(int track);

    // Called with the entry whenever an animation reaches its end.
    HandlerList<const TrackEntry&> Complete;

private:
    friend class SkeletonAnimation;
    void Advance(float seconds);
    std::map<std::string, float> durations_;
    std::map<int, TrackEntry> tracks_;
};

class SkeletonAnimation : public Behaviour {
public:
    // The animations with their durations in seconds, and the one the graphic starts with ("" for none).
    void SetAnimations(std::map<std::string, float> durations, std::string startingAnimation = {},
                       bool startingLoop = false);
    AnimationState& state() { return state_; }
    // The sprites an animation shows in turn, evenly over its duration.
    void SetFrames(const std::string& animation, std::vector<std::shared_ptr<Sprite>> frames);
    float timeScale = 1;

    // Template settings: "animations" {"name": seconds, ...}, "startingAnimation", "loop", "frames"
    // {"name": [sprite name, ...], ...} (found through SpriteLookup).
    void Configure(const TemplateSettings& settings);

protected:
    void Start() override;
    void Update() override;

private:
    void ShowFrame();

    AnimationState state_;
    std::map<std::string, std::vector<std::shared_ptr<Sprite>>> frames_;
    std::string starting_;
    bool startingLoop_ = false;
};

} // namespace engine
