/*
 * Runs network ad units through a cycle of load, show and reload. Load asks the client for an ad;
 * its completion marks the unit Ready and lets Attach hook up the handlers, or marks it Fail and
 * queues its id in failList. ShowAds picks a unit whose ad can be shown and parks the caller's
 * answer in onHide; the closed or failed handler queues the id again and gives that answer.
 * LoadFailAds takes one id from the queue per call, which closes the circle. Callbacks go through
 * a checked reference to the owning SDKManager, since they may arrive after it is gone.
 */
#include "runtime/services/ApplovinManager.h"

#include "engine/core/Log.h"
#include "runtime/services/SDKManager.h"
#include "runtime/services/VitialManager.h"

#include <fmt/format.h>

namespace resident {
namespace {

namespace ev = ads_event;

// Per ad type: the texts of its log lines, and its type for the event names.
struct Kind {
    engine::AdFormat format;
    AdsType type;
    const char* ad; // "Interstitial ad" / "Rewarded ad"
    const char* loading;
    const char* loadedWith;
    const char* failedWith;
};

// Callbacks keep references to these two constants long after Load and Attach return, so they must
// stay objects that live for the whole program.
constexpr Kind kInterstitial{engine::AdFormat::Interstitial,
                             AdsType::INTERSTITIAL,
                             "Interstitial ad",
                             "Loading the interstitial ad.",
                             "Interstitial ad loaded with response : ",
                             "interstitial ad failed to load an ad with error : "};
constexpr Kind kRewarded{engine::AdFormat::Rewarded,
                         AdsType::REWARDED,
                         "Rewarded ad",
                         "Loading the rewarded ad.",
                         "Rewarded ad loaded with response : ",
                         "Rewarded ad failed to load an ad with error : "};

const Kind& KindOf(engine::AdFormat format) {
    return format == engine::AdFormat::Rewarded ? kRewarded : kInterstitial;
}

std::string Event(const Kind& kind, std::string_view step) {
    return ev::Name(kind.type, step);
}

// Calls a single-listener answer once: it is cleared first, so the answer may make a new request.
void Answer(std::function<void(bool)>& field, bool result) {
    // An empty field means nobody is waiting, and the result is dropped.
    if (auto answer = std::exchange(field, nullptr))
        answer(result);
}

} // namespace

void ApplovinManager::Init() {
    engine::Ref<SDKManager> owner(&owner_);
    engine::AdsClient::Current().Initialize([owner](const engine::AdapterStatusMap& adapters) {
        if (!owner)
            return;
        auto& self = owner->applovin;
        // One ready adapter is enough to set isInit; the others may still be down. Consent goes
        // only to adapters that are ready.
        for (auto& [name, state] : adapters) {
            if (state != engine::AdapterState::Ready) {
                engine::Log::Info("Adapter: " + name + " not ready.");
                continue;
            }
            engine::Log::Info("Adapter: " + name + " is initialized.");
            self.isInit = true;
            self.GiveConsent(name);
        }
    });
}

void ApplovinManager::GiveConsent(const std::string& adapter) {
    auto& ads = engine::AdsClient::Current();
    // The markers include both dots, so a network matches only as a complete inner part of the
    // dotted adapter name. A name that matches none gets no consent values.
    auto has = [&adapter](const char* marker) { return adapter.find(marker) != std::string::npos; };
    if (has(".vungle.")) {
        ads.SetAdapterConsent(adapter, "gdprStatus", "consent");
        ads.SetAdapterConsent(adapter, "gdprMessageVersion", "v1.0.0");
        ads.SetAdapterConsent(adapter, "ccpaStatus", "true");
    } else if (has(".ironsource.")) {
        ads.SetAdapterConsent(adapter, "consent", "true");
        ads.SetAdapterConsent(adapter, "do_not_sell", "true");
    } else if (has(".fyber.")) {
        ads.SetAdapterConsent(adapter, "gdprConsent", "true");
        ads.SetAdapterConsent(adapter, "gdprConsentString", "myGDPRConsentString");
        ads.SetAdapterConsent(adapter, "ccpaString", "myCCPAConsentString");
    } else if (has(".engine.")) { // the engine maker's own ad network
        ads.SetAdapterConsent(adapter, "gdpr.consent", "true");
        ads.SetAdapterConsent(adapter, "privacy.consent", "true");
    }
}

void ApplovinManager::AddAdsItem(const std::string& str, AdsType type, AdsStatus status) {
    // Splits at the first dash only, so an id may contain dashes itself: "net-12-34" gives
    // platform "net" and id "12-34".
    const auto dash = str.find('-');
    // A skipped entry takes no slot, so the entries after it move down by one in the indexes that
    // LoadAds and ShowAds use.
    if (dash == std::string::npos)
        return engine::Log::Warning("SDKManage ad entry without a network tag skipped: \"" + str + "\"");
    adsList.push_back({str.substr(dash + 1), str.substr(0, dash), type, status, nullptr, nullptr});
}

void ApplovinManager::LoadAds(int index) {
    engine::Log::Info("SDKManage init LoadAds " + std::to_string(index));
    // An index past either end is ignored, so a caller may count upwards without knowing the size
    // of the list.
    if (index < 0 || static_cast<std::size_t>(index) >= adsList.size())
        return;
    AdsStruct& ads = adsList[static_cast<std::size_t>(index)];
    if (ads.type == AdsType::BANNER)
        return;
    owner_.SendEvent(ev::Name(ads.type, ev::request), ads.id, "");
    if (ads.type == AdsType::REWARDED)
        LoadRewardedAd(ads);
    else
        LoadInterstitialAd(ads);
}

void ApplovinManager::LoadInterstitialAd(AdsStruct& ads) {
    Load(ads, false);
}
void ApplovinManager::LoadRewardedAd(AdsStruct& ads) {
    Load(ads, true);
}

// ads must be an element of adsList itself, not a copy, because its index is worked out from its
// address. The ready flag is shared by all units of a type and stays false until the completion
// runs; Load itself does not test it.
void ApplovinManager::Load(AdsStruct& ads, bool rewarded) {
    const Kind& kind = rewarded ? kRewarded : kInterstitial;
    (rewarded ? rewardedReady : interstitialReady) = false;
    auto& handle = rewarded ? ads._rewardedAd : ads._interstitialAd;
    // The old ad is destroyed and its handle dropped before the request, so ShowAds passes over
    // this unit while the new ad is loading.
    if (handle)
        handle->Destroy();
    handle.reset();
    engine::Log::Info(kind.loading);

    // Units are only ever appended, so the index finds this unit again.
    const std::size_t index = static_cast<std::size_t>(&ads - adsList.data());
    engine::Ref<SDKManager> owner(&owner_);
    // The completion captures the index rather than the AdsStruct reference, because an AddAdsItem
    // in the meantime may move the vector's storage.
    auto done = [owner, index, &kind, rewarded](std::shared_ptr<engine::FullScreenAd> ad, const std::string& error) {
        if (!owner)
            return;
        // The flag goes back to true on success and on failure alike; otherwise one failed load
        // would leave the type marked as loading.
        auto& self = owner->applovin;
        (rewarded ? self.rewardedReady : self.interstitialReady) = true;
        AdsStruct& unit = self.adsList[index];
        if (ad) {
            engine::Log::Info(kind.loadedWith + ad->responseInfo());
            (rewarded ? unit._rewardedAd : unit._interstitialAd) = ad;
            unit.status = AdsStatus::Ready;
            owner->SendEvent(Event(kind, ev::loaded), unit.id, "");
            self.Attach(*ad);
            return;
        }
        engine::Log::Error(kind.failedWith + error);
        unit.status = AdsStatus::Fail;
        // Skips the id if it is already at the front. With failList [A, B], LoadFailAds starts A
        // and leaves [B]; if A then fails, the list becomes [B, A], so B gets its turn first.
        if (self.failList.empty() || self.failList.front() != unit.id)
            self.failList.push_back(unit.id);
        owner->SendEvent(Event(kind, ev::loadedFailed), unit.id, error);
    };
    auto& client = engine::AdsClient::Current();
    if (rewarded)
        client.LoadRewardedAd(ads.id, std::move(done));
    else
        client.LoadInterstitialAd(ads.id, std::move(done));
}

// Sets the handlers of a freshly loaded ad. They capture the unit id and look the unit up when
// they run, so they hold neither a pointer into adsList nor a handle that would keep the ad alive.
void ApplovinManager::Attach(engine::FullScreenAd& ad) {
    const Kind& kind = KindOf(ad.format());
    const std::string id = ad.unitId();
    engine::Ref<SDKManager> owner(&owner_);
    auto unit = [owner, id]() -> AdsStruct* { return owner ? owner->applovin.FindAdsById(id) : nullptr; };
    ad.onPaid = [&kind](const engine::AdValue& value) {
        // The amount is logged in millionths of the currency, unscaled: 1500000 stands for 1.5.
        engine::Log::Info(fmt::format("{} paid {} {}.", kind.ad, value.valueMicros, value.currencyCode));
    };
    ad.onImpressionRecorded = [&kind] { engine::Log::Info(std::string(kind.ad) + " recorded an impression."); };
    ad.onClicked = [&kind, owner, id] {
        engine::Log::Info(std::string(kind.ad) + " was clicked.");
        if (owner)
            owner->SendEvent(Event(kind, ev::clicked), id, "");
    };
    ad.onFullScreenContentOpened = [&kind, owner, id] {
        engine::Log::Info(std::string(kind.ad) + " full screen content opened.");
        if (owner)
            owner->SendEvent(Event(kind, ev::showed), id, "");
    };
    ad.onFullScreenContentClosed = [&kind, owner, id, unit] {
        engine::Log::Info(std::string(kind.ad) + " full screen content closed.");
        if (!owner)
            return;
        owner->SendEvent(Event(kind, ev::closed), id, "");
        owner->SendEvent(Event(kind, ev::request), id, "");
        // The lookup can come back null, in which case only the status change is left out; the id
        // is queued and the caller answered all the same.
        if (auto* ads = unit())
            ads->status = AdsStatus::Wait;
        owner->applovin.failList.push_back(id); // the reload loop loads it again
        // Comes last because the answer may call ShowAds again at once, and by then the status and
        // the reload queue are already up to date.
        Answer(owner->applovin.onHide, true);
    };
    ad.onFullScreenContentFailed = [&kind, owner, id, unit](const std::string& error) {
        engine::Log::Error(std::string(kind.ad) + " failed to open full screen content with error : " + error);
        if (!owner)
            return;
        // A failed show is treated like a close, except that the status becomes Fail and the
        // caller is told false.
        if (auto* ads = unit())
            ads->status = AdsStatus::Fail;
        owner->applovin.failList.push_back(id);
        owner->SendEvent(Event(kind, ev::showFailed), id, error);
        Answer(owner->applovin.onHide, false);
    };
}

// Tries the units in list order, so the order of the AddAdsItem calls is their priority. The
// placement event carries no unit id because none has been chosen yet.
void ApplovinManager::ShowAds(AdsType type, std::function<void(bool)> callback) {
    if (type != AdsType::BANNER)
        owner_.SendEvent(ev::Name(type, ev::placement), "", "");
    for (auto& ads : adsList) {
        if (ads.type != type || type == AdsType::BANNER)
            continue;
        auto& handle = type == AdsType::REWARDED ? ads._rewardedAd : ads._interstitialAd;
        // Asks the ad itself instead of trusting the unit's status, since a loaded ad may no
        // longer be showable.
        if (!handle || !handle->CanShowAd())
            continue;
        if (type == AdsType::REWARDED)
            ShowRewardedAd(ads);
        else
            ShowInterstitialAd(ads);
        onHide = std::move(callback);
        engine::Log::Info((type == AdsType::REWARDED ? "SDKManage ShowRewardedAd " : "SDKManage ShowInterstitial ") +
                          ads.id);
        return;
    }
    // Reached only when no unit was shown, so callback has not been moved from yet. A BANNER
    // request skips every unit and also ends here.
    VitialManager::CreateVitialAd(type, std::move(callback));
}

// Shows one given unit without taking a callback; onHide is left as it is.
void ApplovinManager::ShowAds(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= adsList.size())
        return;
    AdsStruct& ads = adsList[static_cast<std::size_t>(index)];
    if (ads.type == AdsType::BANNER)
        return;
    owner_.SendEvent(ev::Name(ads.type, ev::placement), ads.id, "");
    if (ads.type == AdsType::REWARDED)
        ShowRewardedAd(ads);
    else
        ShowInterstitialAd(ads);
}

// Returns the first match, or null. The pointer is good only until the next AddAdsItem, which may
// reallocate the vector.
AdsStruct* ApplovinManager::FindAdsById(const std::string& id) {
    for (auto& ads : adsList)
        if (ads.id == id)
            return &ads;
    return nullptr;
}

void ApplovinManager::ShowInterstitialAd(AdsStruct& ads) {
    if (!ads._interstitialAd || !ads._interstitialAd->CanShowAd())
        return engine::Log::Error("Interstitial ad is not ready yet.");
    engine::Log::Info("Showing interstitial ad.");
    ads._interstitialAd->Show();
}

void ApplovinManager::ShowRewardedAd(AdsStruct& ads) {
    if (!ads._rewardedAd || !ads._rewardedAd->CanShowAd())
        return;
    // The reward is only logged here; the waiting caller gets its answer from the closed handler
    // set in Attach.
    ads._rewardedAd->Show([](const engine::Reward& reward) {
        engine::Log::Info(
            fmt::format("Rewarded ad rewarded the user. Type: {0}, amount: {1}.", reward.type, reward.amount));
    });
}

// Starts at most one reload per call, so emptying a long queue takes as many calls as it has
// entries.
void ApplovinManager::LoadFailAds() {
    if (failList.empty())
        return;
    // A copy, because the id is still needed for the log line and must not depend on the queue's
    // own element.
    const std::string id = failList.front();
    AdsStruct* ads = FindAdsById(id);
    if (!ads)
        return;
    owner_.SendEvent(ev::Name(ads->type, ev::request), ads->id, "");
    if (ads->type == AdsType::REWARDED)
        LoadRewardedAd(*ads);
    else
        LoadInterstitialAd(*ads);
    engine::Log::Info("SDKManage Load Fail Ads " + id);
    failList.pop_front();
}

} // namespace resident
