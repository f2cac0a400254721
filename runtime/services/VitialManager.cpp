/*
 * Plays one promotion video full screen, follows it with an end image and answers the requester's
 * callback. CreateVitialAd builds the object and hands over the callback, ShowVitialAd draws an
 * entry, and StartPlayVideo prepares its video. OnPrepared then starts playback, takes one show
 * off the entry's count and starts the timed Wait. The first effective GotoStore switches to the
 * end image; a second one, or OnClose, ends in Close, which reports, answers and destroys the
 * object. The entry list belongs to SDKManager: this component works on a copy of the entry and
 * writes back just the remaining count.
 */
#include "runtime/services/VitialManager.h"

#include "engine/bundle/Resources.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/io/Prefs.h"
#include "engine/media/RenderTexture.h"
#include "engine/media/Sprite.h"
#include "engine/media/VideoPlayer.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/UiElement.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/platform/Util.h"
#include "runtime/services/SDKManager.h"

#include <algorithm>

namespace resident {
namespace {

constexpr int32_t kUnlimited = 9999;
constexpr const char* kNoHouseAd = "loaded_failed"; // the reason of a request no house ad can answer

bool OnIOS() {
    return engine::Application::Current().platform() == engine::Platform::IOS;
}

engine::RectTransform& Rect(engine::SceneObject& object) {
    return engine::RequireRectTransform(object);
}

void SetVolumes(float value) {
    auto* audio = AudioManager::Instance();
    audio->volume(value);
    audio->bgMusicVolume(value);
}

} // namespace

void VitialManager::CreateVitialAd(AdsType type, std::function<void(bool)> callBack) {
    auto& sdk = SDKManager::Instance();
    auto asset = engine::Resources::Current().Load<engine::TemplateAsset>(TemplateName);
    // ShowVitialAd dereferences vitialList without a test of its own, so a missing list has to be
    // turned away here.
    if (asset && sdk.vitialList) {
        engine::SceneObject* object = asset->Instantiate();
        if (auto* manager = object ? object->GetComponent<VitialManager>() : nullptr) {
            manager->adsType = type;
            // From here the component owns the callback and Close answers it; the early return
            // keeps the failure answer below from being given as well.
            manager->OnVitialAction = std::move(callBack);
            manager->ShowVitialAd();
            return;
        }
        engine::Object::Destroy(object);
    }
    if (type != AdsType::BANNER)
        sdk.SendEvent(ads_event::Name(type, ads_event::showFailed), sdk.zeph_ads_id, kNoHouseAd);
    if (callBack)
        callBack(false);
}

void VitialManager::Configure(const engine::TemplateSettings& settings) {
    // The parts' components are added after this one's settings: they are looked up when it wakes.
    videoImageObject_ = settings.GetObject("videoImage");
    adImageObject_ = settings.GetObject("adImage");
    ad = settings.GetObject("ad");
    btnClose = settings.GetObject("btnClose");
    closeleft = settings.GetObject("closeleft");
}

void VitialManager::Awake() {
    // A part the template does not name leaves its reference empty, which is why StartPlayVideo
    // tests the player and both images before using them.
    if (auto* object = videoImageObject_.Get()) {
        videoImage = object->GetComponent<engine::RawImage>();
        videoPlayer = object->GetComponent<engine::VideoPlayer>();
    }
    if (auto* object = adImageObject_.Get())
        adImage = object->GetComponent<engine::Image>();
    RegisterMessage("GotoStore", [this](const std::any&) { GotoStore(); });
    RegisterMessage("OnClose", [this](const std::any&) { OnClose(); });
}

void VitialManager::ShowVitialAd() {
    const auto& list = *SDKManager::Instance().vitialList;
    // Both loops must use this same test: the first counts the candidates and the second walks
    // them by that count.
    auto eligible = [](const VitialStruct& v) { return v.image_exist && v.video_exist && v.leftFrequency > 0; };
    int32_t best = -1;
    int j = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& v = list[i];
        if (!eligible(v))
            continue;
        // The first eligible entry is taken because j is 0, whatever its rank, so the starting
        // value of best is never compared. A lower rank later restarts the count at 1.
        if (j == 0 || v.rank < best) {
            best = v.rank;
            j = 1;
            engine::Log::Info("SDKManage Video list Start: " + std::to_string(i) + " " + std::to_string(best) + " " +
                              std::to_string(v.leftFrequency));
        } else if (v.rank == best) {
            ++j;
            engine::Log::Info("SDKManage Video list: " + std::to_string(i) + " " + std::to_string(best) + " " +
                              std::to_string(j) + " " + std::to_string(v.leftFrequency));
        }
    }
    if (j == 0) {
        InterfaceManager::popAlertDialog(std::string(Util::IsChinese() ? AdFailedChinese : AdFailedOther));
        return Close(false);
    }
    // r is how many best-ranked candidates to pass over. With eligible ranks 3, 1, 1, 2 the first
    // loop ends with best 1 and j 2; r = 1 then skips index 1 and selects index 2. The rank test
    // comes before r--, so entries of other ranks do not use up the draw.
    int r = Util::RandomInt(0, j);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!eligible(list[i]) || list[i].rank != best || r-- > 0)
            continue;
        selectIndex = static_cast<int>(i);
        entry_ = list[i];
        engine::Log::Info("SDKManage Video Random: " + std::to_string(i) + " " + std::to_string(best) + " " +
                          std::to_string(list[i].leftFrequency));
        break;
    }
    StartPlayVideo();
}

void VitialManager::StartPlayVideo() {
    auto& sdk = SDKManager::Instance();
    // The video's size is not known before it is prepared, so a small texture serves until
    // OnPrepared makes one of the right size.
    target_ = std::make_shared<engine::RenderTexture>(128, 128);
    if (adImage)
        adImage->SetSprite(SDKManager::LoadSprite(sdk.fileDir + SDKManager::VitialFolder + entry_.image_name, true));
    // Has to follow SetSprite, since the scale is computed from the sprite's rectangle.
    SetSize();
    if (videoPlayer) {
        videoPlayer->url = sdk.fileDir + SDKManager::VitialFolder + entry_.video_name;
        engine::Log::Info("SDKManage Video Play: " + videoPlayer->url);
        videoPlayer->targetTexture = target_;
        videoPlayer->isLooping = false;
        // Both handlers are attached before Prepare, so its completion cannot be missed.
        prepared_ = videoPlayer->prepareCompleted.Subscribe([this] { OnPrepared(); });
        ended_ = videoPlayer->loopPointReached.Subscribe([this] {
            // On Android the video is restarted by hand at its end and repeats until GotoStore
            // stops it; on other platforms reaching the end changes nothing here.
            if (engine::Application::Current().platform() != engine::Platform::Android)
                return;
            videoPlayer->SetTime(0);
            videoPlayer->Play();
        });
        videoPlayer->Prepare();
    }
    if (videoImage)
        videoImage->SetTexture(target_);
    SendTypeEvent(ads_event::showed);
    SendEvent("zeph_vitial_video_showed", VideoId());
}

void VitialManager::OnPrepared() {
    auto& app = engine::Application::Current();
    const float screenW = static_cast<float>(app.screenWidth()), screenH = static_cast<float>(app.screenHeight());
    // Activating the badge also unlocks GotoStore, which ignores taps while it is inactive.
    // Screens wider than 2:1 get their own badge position: 2400x1080 gives about 2.2 and moves it,
    // 1920x1080 does not.
    if (ad) {
        ad->SetActive(true);
        if (screenW / screenH > 2)
            Rect(*ad).SetAnchoredPosition({35, -35});
    }
    // The player draws into a texture of the video's own size, scaled to cover the screen.
    target_ = std::make_shared<engine::RenderTexture>(videoPlayer->width(), videoPlayer->height());
    videoPlayer->targetTexture = target_;
    if (videoImage) {
        videoImage->SetTexture(target_);
        const float w = static_cast<float>(std::max(1, target_->width()));
        const float h = static_cast<float>(std::max(1, target_->height()));
        // The larger ratio covers the screen and lets the other dimension overflow. A 1280x720
        // video on a 2400x1080 screen gives max(1.875, 1.5) = 1.875, so it is drawn 2400x1350 and
        // 270 pixels of height fall outside.
        const float k = std::max(screenW / w, screenH / h);
        auto& rect = Rect(videoImage->gameObject());
        rect.SetSizeDelta({w, h});
        rect.SetLocalScale({k, k, 1});
        videoImage->SetColor({1, 1, 1, 1});
    }
    // The end image stays active but fully transparent during the video; GotoStore brings its
    // alpha back to 1.
    if (adImage)
        adImage->SetColor({1, 1, 1, 0});
    videoPlayer->Play();

    auto& list = *SDKManager::Instance().vitialList;
    // Entries at or above the limit are not counted down. For others the new count goes to three
    // places: the copy, the shared list that the next draw reads, and the preferences. The stored
    // key ends in the entry's list index, so a saved count belongs to a position in the list, not
    // to an app.
    if (entry_.leftFrequency < kUnlimited) {
        entry_.leftFrequency -= 1;
        if (selectIndex >= 0 && static_cast<std::size_t>(selectIndex) < list.size())
            list[static_cast<std::size_t>(selectIndex)].leftFrequency = entry_.leftFrequency;
        engine::Prefs::SetInt(SDKManager::LeftFrequencyKey + std::to_string(selectIndex), entry_.leftFrequency);
    }
    SetVolumes(0);
    waitRoutine = StartRoutine(Wait());
}

engine::Routine VitialManager::Wait() {
    const bool ios = OnIOS();
    if (ios && entry_.pre_order == "0")
        InterfaceManager::showAppClip(entry_.image_click_url);
    // The wait ends differently by platform: after 10 seconds iOS goes on to the store by itself,
    // while elsewhere 5 seconds only bring up the close control.
    co_await engine::WaitForSeconds{ios ? 10.0 : 5.0};
    if (closeleft)
        closeleft->SetActive(true);
    if (ios) {
        waitRoutine = {}; // GotoStore stops the wait routine, which is this one
        GotoStore();
    }
}

void VitialManager::GotoStore() {
    // Without this, a tap 4 seconds in on iOS would be followed by the timed call at 10 seconds,
    // which would find the close button active and count as the second tap.
    StopRoutine(waitRoutine);
    if (closed_ || !ad || !ad->activeSelf())
        return; // the video is not ready yet
    if (adImage) {
        auto color = adImage->color();
        adImage->SetColor({color.r, color.g, color.b, 1});
    }
    engine::Log::Info("SDKManage Video GotoStore: " + entry_.store_id);
    if (videoPlayer) {
        videoPlayer->Stop();
        videoPlayer->gameObject().SetActive(false);
    }
    // The close button's active state tells the two taps apart: it is switched on at the end of
    // the first pass, so finding it active means the end image is already showing.
    if (btnClose && btnClose->activeSelf()) {
        InterfaceManager::openApplicationMarket(entry_.image_click_url);
        SendEvent("zeph_vitial_image_clicked", ImageId());
        return Close(true);
    }
    if (auto* end = adImageObject_.Get()) {
        for (auto* part : {btnClose.Get(), ad.Get()})
            if (part)
                part->SetParent(end, false);
        if (btnClose)
            Rect(*btnClose).SetAnchoredPosition({-60, -60});
        if (ad)
            Rect(*ad).SetAnchoredPosition({-1, 1});
    }
    if (OnIOS()) {
        // Matches the condition under which Wait showed the app clip.
        if (entry_.pre_order == "0")
            InterfaceManager::closeAppClip();
        InterfaceManager::showAppOverlay(entry_.image_click_url);
    } else {
        InterfaceManager::openApplicationMarket(entry_.video_click_url);
    }
    SendEvent("zeph_vitial_video_clicked", VideoId());
    SendEvent("zeph_vitial_video_closed", VideoId());
    SendEvent("zeph_vitial_image_showed", ImageId());
    if (closeleft)
        if (auto* image = closeleft->GetComponent<engine::Image>())
            image->SetEnabled(false);
    if (btnClose)
        btnClose->SetActive(true);
    SendTypeEvent(ads_event::clicked);
}

void VitialManager::OnClose() {
    if (closed_)
        return;
    SendEvent("zeph_vitial_image_closed", ImageId());
    Close(true);
}

void VitialManager::Close(bool ret) {
    // Set before anything else, because the callback runs while this object still exists;
    // GotoStore and OnClose do nothing once it is true.
    closed_ = true;
    if (ret) {
        SendTypeEvent(ads_event::closed);
        // The reward flag is raised before the callback is answered, so code run by the callback
        // already sees it.
        if (adsType == AdsType::REWARDED && OnIOS())
            SDKManager::Instance().applovin.receiveReward = true;
    } else {
        SendTypeEvent(ads_event::showFailed);
    }
    // The member is emptied before the call, so the request is answered at most once even if the
    // callback leads back here.
    if (auto answer = std::exchange(OnVitialAction, nullptr))
        answer(ret);
    // Undoes the muting from OnPrepared, but only when the player's audio setting is on; otherwise
    // the volumes are left alone.
    if (Util::gGetAudioIsOn())
        SetVolumes(1);
    engine::Object::Destroy(&gameObject());
}

void VitialManager::SetSize() {
    if (!adImage || !adImage->sprite())
        return;
    adImage->SetNativeSize();
    auto& app = engine::Application::Current();
    const auto rect = adImage->sprite()->rect();
    // The smaller ratio keeps the whole image visible, unlike the video's covering scale:
    // 1000x1000 on a 2400x1080 screen gives min(2.4, 1.08) = 1.08.
    const float k = std::min(static_cast<float>(app.screenWidth()) / rect.width,
                             static_cast<float>(app.screenHeight()) / rect.height);
    Rect(adImage->gameObject()).SetLocalScale({k, k, 1});
}

void VitialManager::SendEvent(const char* name, const std::string& id) {
    SDKManager::Instance().SendEvent(name, id, "");
}

void VitialManager::SendTypeEvent(std::string_view step) {
    if (adsType == AdsType::BANNER)
        return;
    auto& sdk = SDKManager::Instance();
    sdk.SendEvent(ads_event::Name(adsType, step), sdk.zeph_ads_id, "");
}

std::string VitialManager::ImageId() const {
    return VitialEventId(entry_.image_name, entry_.rank);
}
std::string VitialManager::VideoId() const {
    return VitialEventId(entry_.video_name, entry_.rank);
}

} // namespace resident
