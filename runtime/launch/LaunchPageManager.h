#pragma once
// The launch page, the component of the first scene: a progress bar with a moving cursor and background
// music, and the start-up it drives. It starts the services, reads "config.json", puts up the privacy gate
// where the region asks for it, lets the hot update extract the built-in packs (and install the built-in
// sub-apps off iOS), then, within the launch budget and when network and update mode allow, brings the main
// app up to date until nothing is left to update. When the update ends, fails or the budget runs out it
// reports the launch to analytics, releases the asset bundles, switches on the game-logic loader, waits for
// the privacy gate and creates the next page, which it announces through LaunchSignals.
//
// Main thread only; the budget timer is a deadline on the engine clock, so its expiry runs on the main thread.
#include "engine/core/Component.h"
#include "engine/core/Deadline.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class AudioClip;
class Image;
class RectTransform;
class SceneObject;
class TemplateAsset;
class TemplateSettings;
} // namespace engine

namespace resident {

class LaunchPageManager : public engine::Behaviour {
public:
    // Preference keys.
    static constexpr const char* kIsPopAtt = "IsPopAtt";
    static constexpr const char* kNeedUpdate = "need_update";
    // Key-value store key (table "mainapp") of this launch's start time.
    static constexpr const char* kStartTime = "home_loading_start_time";
    // The cursor's anchored X position at a full bar.
    static constexpr float kCursorTravel = 450;

    engine::Ref<engine::SceneObject> loadDll;
    std::shared_ptr<engine::TemplateAsset> policygate;
    engine::Ref<engine::Image> progress;
    engine::Ref<engine::RectTransform> cursor;
    std::shared_ptr<engine::AudioClip> bgm;
    std::unique_ptr<engine::Deadline> timer;
    std::int64_t currentTicks = 0;
    bool isTimeUp = false;
    bool isNetAvailable = true;
    std::int64_t unzipTime = 20;
    std::string update_status = "success";
    std::string need_update = "none";

    // Template settings: "progress" (path of the object carrying the fill image), "cursor" (path of the
    // marker's rectangle transform), "loadDll" (path of the inactive loader object), "policygate" and "bgm"
    // (built-in resource names of the privacy gate's template and of the music clip).
    void Configure(const engine::TemplateSettings& settings);

    // Animates the bar to pst and the cursor along with it over time seconds, killing the animations before
    // without completing them; OnComplete runs when this bar animation finishes.
    void SetProgress(float pst, float time, std::function<void()> OnComplete);

    // The opening's first step: a positive tracking-consent status (2 refused, 3 allowed, others other
    // answers) is reported as "att_popup" once per installation.
    static void ReportTrackingConsent(int status);
    engine::Routine StartLoading();
    void InitSubApp();
    void StartTimeOut();
    void InitLoad();
    // The budget's expiry, on the main thread.
    void TimerUp();
    engine::Routine StartLaunch();
    void CreateNextPage();

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    engine::Routine Opening();
    void ShowPolicyGate();
    // Starts StartLaunch from a callback; the returned callback does nothing once the page is gone.
    std::function<void()> LaunchWhenDone();
    // The parameters of "resource_loading_finish".
    std::vector<std::pair<std::string, std::string>> LoadingFinishParams();
    // Whole seconds since this launch's start, on the monotonic clock.
    std::int64_t SecondsSinceStart() const;

    engine::Ref<engine::SceneObject> progressObject_, cursorObject_; // from the template, until Awake
    // The start of this launch on the monotonic clock.
    double startSeconds_ = 0;
};

} // namespace resident
