/*
 * Runs playback as a clock: Prepare has a worker read the header and post the answer back,
 * Prepared stores it, and Update moves the time towards the length. The worker reads a copy of the
 * path and leaves the player's state to the posted callback.
 */
#include "engine/media/VideoPlayer.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/media/Mp4Header.h"

#include <algorithm>
#include <cmath>

namespace engine {

void VideoPlayer::Configure(const TemplateSettings& settings) {
    url = settings.GetString("url", url);
    isLooping = settings.GetBool("isLooping", isLooping);
}

void VideoPlayer::Prepare() {
    if (preparing_)
        return;
    preparing_ = true;
    prepared_ = false;
    const int request = ++request_;
    auto& engine = Engine::Current();
    Ref<VideoPlayer> self(this);
    engine.Workers().Submit([&engine, self, request, path = url] {
        std::string error;
        auto info = ReadMp4Header(path, &error);
        engine.Post([self, request, info, error, path] {
            VideoPlayer* player = self.Get();
            if (!player || player->request_ != request)
                return;
            player->preparing_ = false;
            if (!info) {
                player->playWhenPrepared_ = false;
                Log::Warning("VideoPlayer cannot play " + path + ": " + error);
                player->errorReceived.Raise(error);
                return;
            }
            player->Prepared(info->width, info->height, info->duration);
        });
    });
}

void VideoPlayer::Prepared(int width, int height, double length) {
    prepared_ = true;
    width_ = width;
    height_ = height;
    length_ = length;
    prepareCompleted.Raise();
    // The exchange clears the wish as it reads it. It comes after the event, so a handler that
    // calls Stop can still withdraw it.
    if (std::exchange(playWhenPrepared_, false))
        playing_ = true;
}

void VideoPlayer::Play() {
    if (prepared_) {
        playing_ = true;
        return;
    }
    // Set before Prepare, which returns at once if a preparation is already running; that one then
    // starts playback.
    playWhenPrepared_ = true;
    Prepare();
}

void VideoPlayer::Stop() {
    playing_ = false;
    playWhenPrepared_ = false;
    time_ = 0;
}

void VideoPlayer::SetTime(double seconds) {
    time_ = std::clamp(seconds, 0.0, length_);
}

void VideoPlayer::Update() {
    if (!playing_)
        return;
    time_ += Time::Current().unscaledDeltaTime;
    if (time_ < length_)
        return;
    // Looping keeps the overshoot: with a length of 10, a time of 10.25 becomes 0.25. A length of
    // 0 is kept from fmod, which would give NaN.
    if (isLooping)
        time_ = length_ > 0 ? std::fmod(time_, length_) : 0;
    else {
        time_ = length_;
        playing_ = false;
    }
    // Raised last, so a handler that calls Play, Stop or SetTime has the final word.
    loopPointReached.Raise();
}

} // namespace engine
