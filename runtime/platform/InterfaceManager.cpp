#include "runtime/platform/InterfaceManager.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/host/DesktopHost.h"
#include "runtime/platform/AndroidHelper.h"

namespace resident {
namespace {

constexpr const char* kMarketPackage = "com.android.vending";
constexpr std::int64_t kFallbackFreeDiskSpace = 100;
constexpr const char* kChinaRegion = "CN";

bool OnPhone() {
    return engine::Application::Current().isMobilePlatform();
}

} // namespace

void InterfaceManager::openApplicationMarket(const std::string& url) {
    engine::Log::Info("openApplicationMarket:" + url);
    if (OnPhone())
        AndroidHelper::openApplicationMarket(url, kMarketPackage);
}

void InterfaceManager::goToAppStore() {
    if (OnPhone())
        AndroidHelper::goToAppStore(kMarketPackage);
}

void InterfaceManager::openUrlInAPP(const std::string& url) {
    if (OnPhone())
        AndroidHelper::openUrlInAPP(url);
}

void InterfaceManager::popAlertDialog(const std::string& message) {
    if (OnPhone())
        AndroidHelper::popAlertDialog(message);
}

bool InterfaceManager::isTablet() {
    // Off a phone the answer is true, so callers that branch on it treat a desktop run as a
    // tablet.
    return OnPhone() ? AndroidHelper::isTablet() : true;
}

std::string InterfaceManager::getAppStoreName() {
    // Follows from the platform test alone; the store the app was installed from is not looked up.
    return OnPhone() ? "gp" : "";
}

bool InterfaceManager::isInCN() {
    // Phones answer no; the desktop player takes the region its settings give, to show the consent popup.
    const auto host = engine::DesktopHost::Current();
    return host && host->settings().region == kChinaRegion;
}

int InterfaceManager::isPopAtt() {
    return 0;
}

void InterfaceManager::autoRateUs() {}

void InterfaceManager::switchNotificationStatus(bool) {}

void InterfaceManager::registerNotification() {}

void InterfaceManager::goToNotificationSettings() {
    if (OnPhone())
        AndroidHelper::goNotificationSetting();
}

bool InterfaceManager::isSysNotificationEnabled() {
    // The && stops at the platform test, so off a phone the host is not asked and the answer is
    // false.
    return OnPhone() && AndroidHelper::isNotificationEnable();
}

bool InterfaceManager::isUserNotificationEnabled() {
    // A constant, so unlike isSysNotificationEnabled it says nothing about the host's setting.
    return true;
}

void InterfaceManager::GetAllAppInstall(std::vector<std::string>& list) {
    // Off a phone list stays as the caller passed it; it is not cleared.
    if (OnPhone())
        AndroidHelper::GetAllAppInstall(list);
}

bool InterfaceManager::IsAppInstall(const std::string& packagename) {
    return OnPhone() && AndroidHelper::IsAppInstall(packagename);
}

void InterfaceManager::goNetworkSetting() {
    if (OnPhone())
        AndroidHelper::goNetworkSetting();
}

std::int64_t InterfaceManager::GetFreeDiskSpace() {
    // Off a phone a caller's threshold meets the fixed 100: a need of 50 passes, a need of 200
    // does not.
    return OnPhone() ? AndroidHelper::GetFreeDiskSpace() : kFallbackFreeDiskSpace;
}

void InterfaceManager::checkVersion() {
    if (OnPhone())
        AndroidHelper::CheckUpdate();
}

bool InterfaceManager::getUpdateStatus() {
    return OnPhone() && AndroidHelper::GetUpdateStatus();
}

void InterfaceManager::showAppOverlay(const std::string&) {}

void InterfaceManager::showAppClip(const std::string&) {}

void InterfaceManager::closeAppClip() {}

bool InterfaceManager::netAvailable() {
    // Reads the engine's reachability state and sends no request itself, so true does not show
    // that a given server answers.
    return engine::Application::Current().internetReachability() != engine::NetworkReachability::NotReachable;
}

void InterfaceManager::QuitGame() {
    // Has no OnPhone test, so off a phone too the call goes to the host bridge and an error from
    // it reaches the caller.
    AndroidHelper::quitGame();
}

} // namespace resident
