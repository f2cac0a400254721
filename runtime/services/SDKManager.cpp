/*
 * Creates the services object on demand, works out its identity and starts the services. Awake
 * claims the instance and fills in the paths, the ad identifier and the configuration address;
 * Init builds on these, so it has to come after. Version checks leave through the host interface
 * and return later as a message, with the caller's callback kept in between.
 */
#include "runtime/services/SDKManager.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/host/HostInterface.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/services/ServicesSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace resident {
namespace {

engine::Application& App() {
    return engine::Application::Current();
}

} // namespace

SDKManager& SDKManager::Instance() {
    if (auto* live = m_instance.Get())
        return *live;
    // Relies on Awake having run when AddComponent returns, since Awake sets the m_instance
    // dereferenced next.
    engine::SceneObject::Create(std::string(ObjectName))->AddComponent<SDKManager>();
    return *m_instance;
}

std::string SDKManager::streamingAssetsPath() {
    return App().streamingAssetsPath() + "/";
}
std::string SDKManager::persistentDataPath() {
    return "file://" + App().persistentDataPath() + "/";
}
std::string SDKManager::temporaryCachePath() {
    return "file://" + App().temporaryCachePath() + "/";
}

SDKManager::SDKManager() : applovin(*this), remoteConfig(*this) {}

void SDKManager::Awake() {
    // A second instance removes its own object and leaves before it changes the shared reference
    // or registers for messages.
    if (m_instance && m_instance.Get() != this)
        return engine::Object::Destroy(&gameObject());
    m_instance = this;
    gameObject().DontDestroyOnLoad();

    auto& app = App();
    const auto& settings = ServicesSettings::Current();
    bundleId = app.identifier();
    version = app.version();
    appleId = settings.appleId;
    fileDir = app.persistentDataPath() + "/sdk";
    engine::Log::Info("SDKManage Application:" + bundleId + ":" + version);
    if (app.platform() == engine::Platform::IOS) {
        zeph_ads_id += "IOS";
        downloadurl = settings.configServer + fmt::format("/{0}-iOS/{1}.json", bundleId, version);
    } else if (app.platform() == engine::Platform::Android) {
        zeph_ads_id += "GP";
        downloadurl = settings.configServer + fmt::format("/{0}/{1}.json", bundleId, version);
    }
    tablet_ = InterfaceManager::isTablet();
    engine::Log::Info(tablet_ ? "SDKManage is Tablet" : "SDKManage is Phone");
    // On an Android phone with version 1.2 the parts added are GP, -Phone and -Vitial-v1.2. The
    // more-games button looks for the word Vitial in the result to make its own identifier.
    zeph_ads_id += (tablet_ ? "-Tablet" : "-Phone") + std::string("-Vitial-v") + version;
    startTime = engine::Engine::Current().GetClock().UtcMillis();
    RegisterMessage(std::string(engine::host_api::updateReplyMessage), [this](const std::any& message) {
        if (auto* text = std::any_cast<std::string>(&message))
            OnNeedUpgradeVersion(*text);
    });
}

void SDKManager::Init() {
    if (isInit)
        return;
    isInit = true;
    // Errors land in `ec` instead of being thrown, so a folder that cannot be made does not stop
    // the start.
    std::error_code ec;
    for (auto* sub : {"/", MoregameFolder, VitialFolder})
        std::filesystem::create_directories(fileDir + sub, ec);
    srcFilePath = fmt::format("{0}/{1}.{2}.json", fileDir, bundleId, version);
    desFilePath = fileDir + "/sdkconfig.json";
    StartRoutine(DownloadConfig(downloadurl, 3));
    InterfaceManager::GetAllAppInstall(appInstallList);
    // thirdAdsOpen has to be cleared before Init to keep the ads client from starting here.
    if (thirdAdsOpen)
        applovin.Init();
}

void SDKManager::CheckVersion(std::function<void(bool)> callback) {
    // Holds one callback: a new check replaces one still waiting. It is kept after the answer, so
    // a repeated host message calls it again.
    OnUpgradeAction = std::move(callback);
    InterfaceManager::checkVersion();
}

void SDKManager::OnNeedUpgradeVersion(const std::string& message) {
    if (OnUpgradeAction)
        OnUpgradeAction(message == "true");
}

bool SDKManager::IsAppInstall(const std::string& appName) {
    if (App().platform() == engine::Platform::IOS)
        return InterfaceManager::IsAppInstall(appName);
    // The list is filled by Init; until then a name is not found here.
    return std::find(appInstallList.begin(), appInstallList.end(), appName) != appInstallList.end();
}

void SDKManager::ShowAds(AdsType type, const std::string& reason, std::function<void(bool)> callback) {
    if (App().isEditor()) {
        if (callback)
            callback(true);
        return;
    }
    // Recorded before the call, so both fields already describe this request while the ad manager
    // handles it.
    showReason = reason;
    adsType = type;
    applovin.ShowAds(type, std::move(callback));
}

} // namespace resident
