#pragma once
// The network ads: a list of interstitial and rewarded ad units of the mobile ads client, loaded one at a
// time by the services manager's loading passes, reloaded after a failure or a show, shown on request; when
// no unit of the requested type is ready, the house ads answer instead. Every step is reported as an event.
// Owned by the services manager (SDKManager::applovin). Main thread.
//
// Every ShowAds request is answered once, with one exception: a request made while a network ad is on screen
// replaces the waiting answer (onHide), so the earlier caller is never answered. A caller avoids this by not
// asking again until its answer has come (or by keeping one request in flight per screen).
#include "engine/sdk/AdsClient.h"
#include "runtime/services/AdsType.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace resident {

class SDKManager;

struct AdsStruct {
    std::string id;
    std::string platform; // the network tag of the configuration entry
    AdsType type = AdsType::INTERSTITIAL;
    AdsStatus status = AdsStatus::Wait;
    std::shared_ptr<engine::FullScreenAd> _interstitialAd; // destroyed before the unit loads again
    std::shared_ptr<engine::FullScreenAd> _rewardedAd;
};

class ApplovinManager {
public:
    explicit ApplovinManager(SDKManager& owner) : owner_(owner) {}
    ApplovinManager(const ApplovinManager&) = delete;
    ApplovinManager& operator=(const ApplovinManager&) = delete;

    std::vector<AdsStruct> adsList;
    std::deque<std::string> failList; // unit ids waiting for a reload, oldest first
    std::function<void(bool)> onHide; // the answer of the network ad on screen
    bool isInit = false;              // a mediation adapter came up
    bool receiveReward = false;       // set on iOS when a house ad standing in for a rewarded ad closes
    bool interstitialReady = true;    // no interstitial load in flight
    bool rewardedReady = true;        // no rewarded load in flight

    // Initialises the ads client; isInit once an adapter is ready, with consent given to the partners'.
    void Init();
    // Appends a unit parsed from an entry "<network>-<unit id>".
    void AddAdsItem(const std::string& str, AdsType type, AdsStatus status);
    void LoadAds(int index);
    // Reloads the oldest unit of failList.
    void LoadFailAds();
    // Shows the first ready unit of the type, else a house ad; callback answers whether an ad ran to its end.
    void ShowAds(AdsType type, std::function<void(bool)> callback);
    void ShowAds(int index);
    AdsStruct* FindAdsById(const std::string& id);
    void LoadInterstitialAd(AdsStruct& ads);
    void LoadRewardedAd(AdsStruct& ads);
    void ShowInterstitialAd(AdsStruct& ads);
    void ShowRewardedAd(AdsStruct& ads);

private:
    void Load(AdsStruct& ads, bool rewarded);
    void Attach(engine::FullScreenAd& ad);
    void GiveConsent(const std::string& adapter);

    SDKManager& owner_;
};

} // namespace resident
