// The network ads' schedule: the ads section, the loading passes of each type and the reload loop.
#include "runtime/services/SDKManager.h"

#include "engine/core/Log.h"
#include "runtime/services/ServicesSettings.h"

namespace resident {

// Fills remoteAds only while it is empty, so the first ads section taken stays and later calls do
// nothing. A text that fails to parse is logged and leaves remoteAds empty, which lets a later
// call fill it.
void SDKManager::InitRemote(const std::optional<std::string>& configTxt) {
    if (remoteAds)
        return;
    const RemoteStruct builtIn = RemoteStruct::BuiltIn(ServicesSettings::Current());
    if (configTxt) {
        std::string error;
        auto config = ParseServicesConfig(*configTxt, builtIn, &error);
        if (!config)
            return engine::Log::Error(ConfigInvalidLine + error);
        remoteAds = std::move(config->remote_config);
    } else {
        remoteAds = builtIn;
    }
    remoteAds->interstitialId =
        SplitEntries(tablet_ ? remoteAds->PAD_INTERSTITIAL_CROSS_IDS : remoteAds->PHONE_INTERSTITIAL_CROSS_IDS);
    if (thirdAdsOpen)
        StartRoutine(InterstitialLoadingPass());
}

void SDKManager::LoadRewardAds() {
    if (thirdAdsOpen)
        StartRoutine(RewardedLoadingPass());
}

// Registers the interstitial units once the ads service is up, then loads them one after another.
engine::Routine SDKManager::InterstitialLoadingPass() {
    while (!applovin.isInit)
        co_await engine::WaitForSeconds{0.1};
    for (auto& entry : remoteAds->interstitialId)
        applovin.AddAdsItem(entry, AdsType::INTERSTITIAL, AdsStatus::Wait);
    // The list is walked by index and its size read again each round, so entries added during the
    // waits are reached too.
    for (std::size_t i = 0; i < applovin.adsList.size(); ++i) {
        if (applovin.adsList[i].type != AdsType::INTERSTITIAL)
            continue;
        while (!applovin.interstitialReady)
            co_await engine::WaitForSeconds{0.1};
        applovin.LoadAds(static_cast<int>(i));
        co_await engine::WaitForSeconds{1};
    }
    isInterstitialReady = true;
    StartRoutine(ReloadLoop());
}

engine::Routine SDKManager::RewardedLoadingPass() {
    // An entry of either type ends this wait, including the interstitial units that
    // InterstitialLoadingPass adds.
    while (applovin.adsList.empty())
        co_await engine::WaitForSeconds{0.1};
    co_await engine::WaitForSeconds{2};
    for (std::size_t i = 0; i < applovin.adsList.size(); ++i) {
        if (applovin.adsList[i].type != AdsType::REWARDED)
            continue;
        while (!applovin.rewardedReady)
            co_await engine::WaitForSeconds{0.1};
        applovin.LoadAds(static_cast<int>(i));
        co_await engine::WaitForSeconds{1};
    }
    isRewardedReady = true;
    if (isInterstitialReady)
        StartRoutine(ReloadLoop());
}

engine::Routine SDKManager::ReloadLoop() {
    while (applovin.isInit) {
        // The interval is read afresh each round and falls back to 5 seconds without remoteAds. A
        // timer of 30 gives a round of 30.1 seconds. The loop ends once isInit is found false.
        co_await engine::WaitForSeconds{static_cast<double>(remoteAds ? remoteAds->INTERSTITIAL_REWARDED_TIMER : 5)};
        co_await engine::WaitForSeconds{0.1};
        applovin.LoadFailAds();
    }
}

} // namespace resident
