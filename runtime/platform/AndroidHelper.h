#pragma once
// Calls into the Android host: each call resolves the current activity afresh through the host bridge and
// invokes the plug-in method of that name on it. Errors of the host (engine::HostError) reach the caller.
#include "engine/host/HostObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace resident {

class AndroidHelper {
public:
    static void openApplicationMarket(const std::string& url, const std::string& marketPackage);
    static bool IsAppInstall(const std::string& packageName);
    // Appends the installed packages' names to list, in the host's order.
    static void GetAllAppInstall(std::vector<std::string>& list);
    static void goNetworkSetting();
    static void goNotificationSetting();
    static bool isNotificationEnable();
    static bool isTablet();
    static void popAlertDialog(const std::string& message);
    static void goToAppStore(const std::string& marketPackage);
    static void openUrlInAPP(const std::string& url);
    static std::int64_t GetFreeDiskSpace();
    static void CheckUpdate();
    static bool GetUpdateStatus();
    static void quitGame();

    // The single instance, created on first call; it lives with the engine.
    static AndroidHelper& getInstance();
    // The current activity, resolved on first call and kept.
    engine::HostObject getAndroidJavaObject();
    // The current activity, resolved afresh.
    static engine::HostObject getObj();

private:
    AndroidHelper() = default;
    struct Slot;
    // Calls visit with each installed package's name until it answers true; answers whether one did.
    template <class Visit> static bool AnyInstalledPackage(Visit&& visit);

    engine::HostObject _androidJavaObj;
};

} // namespace resident
