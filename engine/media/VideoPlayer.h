#pragma once
// A component that plays a local MP4 file into a render texture, the way a device's player does, without
// decoding frames: Prepare reads the frame size and duration from the file's header on the engine's workers
// and raises prepareCompleted at the start of a later frame; a playing video's time advances with unscaled
// game time, and loopPointReached is raised when it reaches its end (a looping video starts over, another
// stops there).
//
//   auto* player = object->AddComponent<engine::VideoPlayer>();
//   player->url = "/data/sdk/vitial/intro.mp4";
//   player->targetTexture = std::make_shared<engine::RenderTexture>(128, 128);
//   engine::Subscription s = player->prepareCompleted.Subscribe([player] { player->Play(); });
//   player->Prepare();
//
// Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Event.h"

#include <memory>
#include <string>

namespace engine {

class RenderTexture;
class TemplateSettings;

class VideoPlayer final : public Behaviour {
public:
    std::string url; // a file path
    std::shared_ptr<RenderTexture> targetTexture;
    bool isLooping = false;

    // Reads the header; prepareCompleted (or errorReceived with the reason) follows at a later frame.
    void Prepare();
    bool isPrepared() const { return prepared_; }
    // Plays from the current time; an unprepared player prepares first and plays once prepared.
    void Play();
    void Pause() { playing_ = false; }
    // Stops and goes back to the start.
    void Stop();
    bool isPlaying() const { return playing_; }
    double time() const { return time_; }
    void SetTime(double seconds);

    // Of the prepared video; 0 before.
    int width() const { return width_; }
    int height() const { return height_; }
    double length() const { return length_; }

    Event<> prepareCompleted;
    Event<> loopPointReached;
    Event<const std::string&> errorReceived;

    // Template settings: "url", "isLooping".
    void Configure(const TemplateSettings& settings);

protected:
    void Update() override;
    void OnDisable() override { playing_ = false; }

private:
    void Prepared(int width, int height, double length);

    bool preparing_ = false, prepared_ = false, playing_ = false, playWhenPrepared_ = false;
    int width_ = 0, height_ = 0;
    double length_ = 0, time_ = 0;
    int request_ = 0; // tells a stale answer from the current one
};

} // namespace engine
