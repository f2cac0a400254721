#pragma once
// The house ads: when no network ad is ready, a full-screen promotion of another of the maker's apps from
// the services configuration. One entry of the best rank is drawn among those whose image and video are on
// disk and that have shows left today; its video plays muted, a tap opens the store and brings up the end
// image with a close button, and the request is answered like a network ad's: true when the ad ends
// normally, false when none could be shown.
//
// The component lives on the built-in template "vitialCanvas", instantiated once per show. Its settings name
// the template's parts by path: "videoImage" (a RawImage, with the VideoPlayer on the same object, tapped to
// go to the store), "adImage" (the end image's Image), "ad" (the badge), "btnClose" (the close button) and
// "closeleft" (the close control shown during the video). The controls reach GotoStore and OnClose through
// ButtonMessage.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "runtime/services/AdsType.h"
#include "runtime/services/ServicesConfig.h"

#include <functional>
#include <memory>
#include <string_view>

namespace engine {
class Image;
class RawImage;
class RenderTexture;
class SceneObject;
class TemplateSettings;
class VideoPlayer;
} // namespace engine

namespace resident {

class VitialManager : public engine::Behaviour {
public:
    static constexpr std::string_view TemplateName = "vitialCanvas";
    // The host alert when no ad can be shown, for Chinese and for every other language.
    static constexpr std::string_view AdFailedChinese = "广告加载失败，请稍后再试。";
    static constexpr std::string_view AdFailedOther = "Ad failed to load, please try again later.";

    // Shows a house ad for the request, or answers false with a show-failed event of the requested type.
    static void CreateVitialAd(AdsType type, std::function<void(bool)> callBack);

    // Draws an entry and starts it; without one, alerts and closes with false.
    void ShowVitialAd();
    void StartPlayVideo();
    // The tap-through: the first tap (once the video is ready) opens the store from the video and shows the
    // end image; the second opens it from the end image and closes.
    void GotoStore();
    void OnClose();
    // Fits the end image inside the screen.
    void SetSize();

    engine::Ref<engine::RawImage> videoImage;
    engine::Ref<engine::VideoPlayer> videoPlayer;
    engine::Ref<engine::Image> adImage;
    engine::Ref<engine::SceneObject> ad;
    engine::Ref<engine::SceneObject> btnClose;
    engine::Ref<engine::SceneObject> closeleft;
    AdsType adsType = AdsType::INTERSTITIAL;
    std::function<void(bool)> OnVitialAction;
    int selectIndex = -1; // in SDKManager::vitialList
    engine::RoutineHandle waitRoutine;

    void Configure(const engine::TemplateSettings& settings);

protected:
    void Awake() override;

private:
    void OnPrepared();
    engine::Routine Wait();
    void Close(bool ret);
    void SendEvent(const char* name, const std::string& id);
    // The ad-type event of this request ("reward_ads_" or "interstitial_ads_" + step); none for other types.
    void SendTypeEvent(std::string_view step);
    std::string ImageId() const;
    std::string VideoId() const;

    VitialStruct entry_; // the chosen entry, as it was when chosen
    std::shared_ptr<engine::RenderTexture> target_;
    engine::Ref<engine::SceneObject> videoImageObject_, adImageObject_;
    engine::Subscription prepared_, ended_;
    bool closed_ = false;
};

} // namespace resident
