#include "runtime/services/VitialManager.h"

#include "runtime/services/SDKManager.h"

namespace resident {

void VitialManager::CreateVitialAd(AdsType type, std::function<void(bool)> callBack) {
    // The house-ad player is not in this build yet: every request is answered as one without a house ad.
    auto& sdk = SDKManager::Instance();
    if (type == AdsType::REWARDED) sdk.SendEvent("reward_ads_show_failed", sdk.zeph_ads_id, "loaded_failed");
    if (type == AdsType::INTERSTITIAL) sdk.SendEvent("interstitial_ads_show_failed", sdk.zeph_ads_id, "loaded_failed");
    if (callBack) callBack(false);
}

} // namespace resident
