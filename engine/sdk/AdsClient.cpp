/*
 * Plays out scripted ads. Load picks the unit's script and, after its latency, hands over a
 * FullScreenAd carrying a copy; Show then queues Open and Close, or FailToOpen, on the client's
 * shared deferred calls. state_ ties these together: it leaves Loaded at the first Show, and
 * Destroyed silences whatever is still queued.
 */
#include "engine/sdk/AdsClient.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {
namespace {

constexpr const char* kAlreadyShown = "The ad has already been shown.";

} // namespace

FullScreenAd::FullScreenAd(AdFormat format, std::string unitId, std::string responseInfo, AdUnitScript script)
    : format_(format), unitId_(std::move(unitId)), responseInfo_(std::move(responseInfo)), script_(std::move(script)) {}

FullScreenAd::~FullScreenAd() {
    RemoveScreen();
}

void FullScreenAd::Show(std::function<void(const Reward&)> onReward) {
    if (state_ == State::Destroyed)
        return;
    auto& calls = AdsClient::Current().calls_;
    // Queued calls hold the ad weakly, so waiting doesn't keep it alive. If the last handle goes
    // while the ad is up, the destructor removes the screen and no closing is reported.
    std::weak_ptr<FullScreenAd> weak = weak_from_this();
    auto failToOpen = [&](std::string error) {
        calls.After(0, [weak, error = std::move(error)] {
            if (auto ad = weak.lock())
                ad->FailToOpen(error);
        });
    };
    if (state_ != State::Loaded)
        return failToOpen(kAlreadyShown);
    // A failed opening uses the ad up as well, so CanShowAd is false from here on.
    if (!script_.opens) {
        state_ = State::Used;
        return failToOpen(script_.showError);
    }
    // Set now, not in Open, so a second Show in the same frame already fails as shown.
    state_ = State::Showing;
    calls.After(0, [weak] {
        if (auto ad = weak.lock())
            ad->Open();
    });
    calls.After(script_.showSeconds, [weak, onReward = std::move(onReward)] {
        if (auto ad = weak.lock())
            ad->Close(onReward);
    });
}

void FullScreenAd::Open() {
    // Destroy may have run between Show and this call.
    if (state_ == State::Destroyed)
        return;
    auto* object = SceneObject::Create(std::string(AdScreen::ObjectName));
    object->DontDestroyOnLoad();
    auto* rect = object->AddComponent<RectTransform>(); // a root rectangle spans the screen
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetSizeDelta({0, 0});
    object->AddComponent<AdScreen>(format_, unitId_);
    // Stored before any listener runs, so a listener that calls Destroy takes the screen down too.
    // Raise then skips the remaining notifications.
    screen_ = object;
    auto keep = shared_from_this(); // a listener may drop the last handle
    Raise(onFullScreenContentOpened);
    if (script_.impression)
        Raise(onImpressionRecorded);
    if (script_.paid)
        Raise(onPaid, *script_.paid);
    if (script_.click)
        Raise(onClicked);
}

void FullScreenAd::Close(const std::function<void(const Reward&)>& onReward) {
    if (state_ == State::Destroyed)
        return;
    // State and screen are settled before the callbacks, so they see an ad that is used and off
    // screen. The reward comes before the closing notification.
    state_ = State::Used;
    RemoveScreen();
    auto keep = shared_from_this();
    if (format_ == AdFormat::Rewarded && script_.reward && onReward)
        onReward(*script_.reward);
    Raise(onFullScreenContentClosed);
}

void FullScreenAd::FailToOpen(const std::string& error) {
    auto keep = shared_from_this();
    Raise(onFullScreenContentFailed, error);
}

void FullScreenAd::Destroy() {
    // Set first, as the queued Open and Close return on it and FailToOpen's Raise drops its
    // notification.
    state_ = State::Destroyed;
    RemoveScreen();
}

// The object may already be gone by other means, in which case only the handle is cleared. Calling
// this again does nothing.
void FullScreenAd::RemoveScreen() {
    if (auto* object = screen_.Get())
        Object::Destroy(object);
    screen_ = nullptr;
}

AdsClient& AdsClient::Current() {
    return Engine::Current().Extension<AdsClient>();
}

void AdsClient::Initialize(std::function<void(const AdapterStatusMap&)> done) {
    // The adapter states are copied at the call, so later changes to the settings don't alter this
    // answer.
    calls_.After(settings_.initLatency, [done = std::move(done), adapters = settings_.adapters] { done(adapters); });
}

void AdsClient::Load(AdFormat format, const std::string& unitId, LoadCompletion done) {
    const AdUnitScript& script = ScriptOf(unitId);
    std::string adapter = "none";
    // The first ready adapter in settings order is named; with none ready the text stays "none".
    for (auto& [name, state] : settings_.adapters)
        if (state == AdapterState::Ready) {
            adapter = name;
            break;
        }
    // Numbered when requested, starting at 1, so a load that later fails takes a number too and
    // the numbers follow request order, not arrival.
    std::string info = "unit " + unitId + ", adapter " + adapter + ", response " + std::to_string(++responses_);
    // Capturing script copies the object behind the reference, which keeps the load independent of
    // settings edited or replaced while it waits.
    calls_.After(script.loadLatency, [format, unitId, info = std::move(info), script, done = std::move(done)] {
        if (script.fill)
            done(std::make_shared<FullScreenAd>(format, unitId, info, script), "");
        else
            done(nullptr, script.loadError);
    });
}

const AdUnitScript& AdsClient::ScriptOf(const std::string& unitId) const {
    auto it = settings_.units.find(unitId);
    return it == settings_.units.end() ? settings_.defaultUnit : it->second;
}

void AdsClient::SetAdapterConsent(std::string adapter, std::string key, std::string value) {
    // Signals are appended even for a repeated adapter and key, which keeps the full order;
    // AdapterConsent searches from the back to find the latest.
    consent_.push_back({std::move(adapter), std::move(key), std::move(value)});
}

std::string AdsClient::AdapterConsent(std::string_view adapter, std::string_view key) const {
    for (auto it = consent_.rbegin(); it != consent_.rend(); ++it)
        if (it->adapter == adapter && it->key == key)
            return it->value;
    return "";
}

} // namespace engine
