/*
 * Turns static calls into method calls on the Android activity, which getObj resolves anew each
 * time, with method names taken from host_api. The package queries share AnyInstalledPackage,
 * which walks the host's list until its visitor answers true. The only state is the engine-owned
 * instance, whose cached activity serves getAndroidJavaObject; the static calls do not use it.
 */
#include "runtime/platform/AndroidHelper.h"

#include "engine/core/Engine.h"
#include "engine/host/HostClass.h"
#include "engine/host/HostInterface.h"

namespace resident {

namespace host_api = engine::host_api;

// Engine-owned, so a new engine never sees an activity cached by the one before.
struct AndroidHelper::Slot {
    std::unique_ptr<AndroidHelper> _instance;
};

AndroidHelper& AndroidHelper::getInstance() {
    auto& slot = engine::Engine::Current().Extension<Slot>();
    // Uses plain new because the constructor is private, out of reach of std::make_unique.
    if (!slot._instance)
        slot._instance.reset(new AndroidHelper());
    return *slot._instance;
}

engine::HostObject AndroidHelper::getAndroidJavaObject() {
    // Once filled, the cache is not refreshed, even if the host changes its current activity;
    // getObj reads the field again.
    if (!_androidJavaObj)
        _androidJavaObj = getObj();
    return _androidJavaObj;
}

engine::HostObject AndroidHelper::getObj() {
    return engine::HostClass(engine::kPlayerActivityClass).GetStatic<engine::HostObject>(engine::kCurrentActivityField);
}

template <class Visit> bool AndroidHelper::AnyInstalledPackage(Visit&& visit) {
    engine::HostObject apps = getObj().Call<engine::HostObject>(host_api::getAllApp);
    const int count = apps.Call<int>(host_api::listSize);
    // Each name costs two trips through the bridge, so stopping early matters: with three packages
    // and a match on the second, the third is not fetched.
    for (int i = 0; i < count; ++i)
        if (visit(
                apps.Call<engine::HostObject>(host_api::listGet, i).GetField<std::string>(host_api::packageNameField)))
            return true;
    return false;
}

bool AndroidHelper::IsAppInstall(const std::string& packageName) {
    // Compares the whole name, case included: "com.a" does not match "com.a.b".
    return AnyInstalledPackage([&](const std::string& name) { return name == packageName; });
}

void AndroidHelper::GetAllAppInstall(std::vector<std::string>& list) {
    // Answering false each time keeps the walk going to the end. Taking the name by value lets the
    // host's temporary be moved into list without a copy.
    AnyInstalledPackage([&](std::string name) {
        list.push_back(std::move(name));
        return false;
    });
}

void AndroidHelper::openApplicationMarket(const std::string& url, const std::string& marketPackage) {
    getObj().Call(host_api::openApplicationMarket, url, marketPackage);
}

void AndroidHelper::goNetworkSetting() {
    getObj().Call(host_api::goNetworkSetting);
}
void AndroidHelper::goNotificationSetting() {
    getObj().Call(host_api::jumpToNoti);
}
bool AndroidHelper::isNotificationEnable() {
    return getObj().Call<bool>(host_api::getNoti);
}
bool AndroidHelper::isTablet() {
    return getObj().Call<bool>(host_api::isTablet);
}
void AndroidHelper::popAlertDialog(const std::string& message) {
    getObj().Call(host_api::popAlertDialog, message);
}
void AndroidHelper::goToAppStore(const std::string& marketPackage) {
    getObj().Call(host_api::goToAppStore, marketPackage);
}
void AndroidHelper::openUrlInAPP(const std::string& url) {
    getObj().Call(host_api::openUrlInAPP, url);
}
// Passes the host's number on as it comes, with no unit conversion.
std::int64_t AndroidHelper::GetFreeDiskSpace() {
    return getObj().Call<std::int64_t>(host_api::GetFreeDiskSpace);
}
void AndroidHelper::CheckUpdate() {
    getObj().Call(host_api::checkUpdate);
}
bool AndroidHelper::GetUpdateStatus() {
    return getObj().Call<bool>(host_api::getUpdateStatus);
}
void AndroidHelper::quitGame() {
    getObj().Call(host_api::quitGame);
}

} // namespace resident
