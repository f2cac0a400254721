#pragma once
// The mobile ads client stand-in, with mediation adapters. Everything it does is scripted by AdsSettings:
// which adapters come up, and per ad unit whether loads fill (or fail with an error text), how long they take,
// whether shows open (or fail to open), how long an ad stays on screen, what it pays, and whether it records
// an impression, is clicked and grants a reward. A shown ad is a full-screen scene object carrying an
// AdScreen component (kept across scene loads) until it closes.
//
//   auto& ads = engine::AdsClient::Current();
//   ads.Initialize([](const engine::AdapterStatusMap& adapters) { ... });
//   ads.LoadInterstitialAd("unit-1", [](std::shared_ptr<engine::FullScreenAd> ad, const std::string& error) {
//       if (!ad) return engine::Log::Error("no ad: " + error);
//       ad->onFullScreenContentClosed = [] { ... };
//       if (ad->CanShowAd()) ad->Show();
//   });
//
// Main thread only. Every completion and notification arrives on the main thread at the start of a later
// frame, never inside the call that caused it. Latencies and show times are seconds of the engine's real
// time (Time::realtimeSinceStartup: virtual in tests, unaffected by the time scale).
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/sdk/DeferredCalls.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class Engine;
class SceneObject;

enum class AdFormat { Interstitial, Rewarded };
enum class AdapterState { NotReady, Ready };
// Mediation adapter class name -> state, in the order of the settings.
using AdapterStatusMap = std::vector<std::pair<std::string, AdapterState>>;

struct AdValue {
    int64_t valueMicros = 0;
    std::string currencyCode;
};

struct Reward {
    std::string type;
    double amount = 0;
};

// How one ad unit behaves.
struct AdUnitScript {
    bool fill = true;                   // loads succeed
    std::string loadError = "No fill."; // the error text of a load that doesn't
    double loadLatency = 0.5;           // seconds a load takes
    bool opens = true;                  // shows open; otherwise they fail with showError
    std::string showError = "The ad failed to open.";
    double showSeconds = 3;                             // how long a shown ad stays on screen
    std::optional<AdValue> paid = AdValue{1000, "USD"}; // paid notification of each show; none: no notification
    bool impression = true;                             // each show records an impression
    bool click = false;                                 // the player clicks each shown ad
    std::optional<Reward> reward = Reward{"reward", 1}; // granted by a rewarded ad as it closes; none: nothing
};

struct AdsSettings {
    static constexpr std::string_view DefaultAdapter = "engine.sdk.ads.DefaultAdapter";

    AdapterStatusMap adapters = {{std::string(DefaultAdapter), AdapterState::Ready}};
    double initLatency = 0.2;                  // seconds initialisation takes
    AdUnitScript defaultUnit;                  // for units not listed
    std::map<std::string, AdUnitScript> units; // by ad unit id
};

// A consent signal handed to a mediation adapter.
struct ConsentSignal {
    std::string adapter;
    std::string key;
    std::string value;
    friend bool operator==(const ConsentSignal&, const ConsentSignal&) = default;
};

// The marker on a shown ad's full-screen object.
class AdScreen : public Component {
public:
    static constexpr std::string_view ObjectName = "AdScreen";

    AdScreen(AdFormat format, std::string unitId) : format_(format), unitId_(std::move(unitId)) {}
    AdFormat format() const { return format_; }
    const std::string& unitId() const { return unitId_; }

private:
    AdFormat format_;
    std::string unitId_;
};

// A loaded interstitial or rewarded ad. Notifications are single-listener fields: assign them, clear them
// with nullptr; each is raised once per occurrence.
class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
public:
    // Made by the client when a load fills.
    FullScreenAd(AdFormat format, std::string unitId, std::string responseInfo, AdUnitScript script);
    // Takes the ad's screen away, as Destroy does.
    ~FullScreenAd();
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    AdFormat format() const { return format_; }
    const std::string& unitId() const { return unitId_; }
    // Printable information about the response that filled the load.
    const std::string& responseInfo() const { return responseInfo_; }

    // Loaded, and neither shown nor destroyed: an ad shows once.
    bool CanShowAd() const { return state_ == State::Loaded; }
    // From the next frame on: opened (its screen now up), impression, paid, clicked as the unit's script says,
    // then, the unit's show time after this call, the reward (rewarded ads, to onReward) and closed (the screen
    // gone). A unit that doesn't open, or an ad that was shown already, fails to open instead.
    void Show(std::function<void(const Reward&)> onReward = {});
    // Nothing is raised afterwards; the screen, if up, goes.
    void Destroy();
    // The full-screen object while the ad is on screen.
    Ref<SceneObject> screen() const { return screen_; }

    std::function<void(const AdValue&)> onPaid;
    std::function<void()> onImpressionRecorded;
    std::function<void()> onClicked;
    std::function<void()> onFullScreenContentOpened;
    std::function<void()> onFullScreenContentClosed;
    std::function<void(const std::string& error)> onFullScreenContentFailed;

private:
    enum class State { Loaded, Showing, Used, Destroyed };
    void Open();
    void Close(const std::function<void(const Reward&)>& onReward);
    void FailToOpen(const std::string& error);
    void RemoveScreen();
    // Calls a notification field unless the ad has been destroyed (a listener may destroy it).
    template <class... Args, class... Given> void Raise(const std::function<void(Args...)>& field, Given&&... args) {
        if (state_ == State::Destroyed || !field)
            return;
        auto listener = field; // the listener may reassign its own field
        listener(args...);
    }

    AdFormat format_;
    std::string unitId_;
    std::string responseInfo_;
    AdUnitScript script_; // as the settings were at load time
    State state_ = State::Loaded;
    Ref<SceneObject> screen_;
};

class AdsClient {
public:
    using LoadCompletion = std::function<void(std::shared_ptr<FullScreenAd> ad, const std::string& error)>;

    explicit AdsClient(Engine& engine) : calls_(engine) {}
    // The running engine's client.
    static AdsClient& Current();

    // Applies to the calls made afterwards; tests may change settings() between calls.
    void Configure(AdsSettings settings) { settings_ = std::move(settings); }
    AdsSettings& settings() { return settings_; }

    // Answers the adapters' states after the set latency.
    void Initialize(std::function<void(const AdapterStatusMap&)> done);

    // Answers after the unit's load latency: the loaded ad, or none and the load error's text.
    void LoadInterstitialAd(const std::string& unitId, LoadCompletion done) {
        Load(AdFormat::Interstitial, unitId, std::move(done));
    }
    void LoadRewardedAd(const std::string& unitId, LoadCompletion done) {
        Load(AdFormat::Rewarded, unitId, std::move(done));
    }

    // Consent for the requests made afterwards, recorded in order.
    void SetAdapterConsent(std::string adapter, std::string key, std::string value);
    const std::vector<ConsentSignal>& consentSignals() const { return consent_; }
    // The latest value given to that adapter for that key; "" when none was.
    std::string AdapterConsent(std::string_view adapter, std::string_view key) const;

private:
    friend class FullScreenAd;
    void Load(AdFormat format, const std::string& unitId, LoadCompletion done);
    const AdUnitScript& ScriptOf(const std::string& unitId) const;

    AdsSettings settings_;
    std::vector<ConsentSignal> consent_;
    int64_t responses_ = 0;
    DeferredCalls calls_;
};

} // namespace engine
