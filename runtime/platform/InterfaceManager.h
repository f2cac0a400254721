#pragma once
// The one entry point for calls into the Android host. Each operation tests the running platform at the
// call: Android and iOS forward to AndroidHelper, every other platform gets a fixed fall-back value.
#include <cstdint>
#include <string>
#include <vector>

namespace resident {

class InterfaceManager {
public:
    static void openApplicationMarket(const std::string& url);
    static void goToAppStore();
    static void openUrlInAPP(const std::string& url);
    static void popAlertDialog(const std::string& message);
    static bool isTablet();
    static std::string getAppStoreName();
    // The region test of the whole system: never in China, except on a desktop host set to region "CN".
    static bool isInCN();
    // The tracking-consent prompt result: never asked.
    static int isPopAtt();
    static void autoRateUs();
    static void switchNotificationStatus(bool enabled);
    static void registerNotification();
    static void goToNotificationSettings();
    static bool isSysNotificationEnabled();
    static bool isUserNotificationEnabled();
    static void GetAllAppInstall(std::vector<std::string>& list);
    static bool IsAppInstall(const std::string& packagename);
    static void goNetworkSetting();
    static std::int64_t GetFreeDiskSpace();
    static void checkVersion();
    static bool getUpdateStatus();
    static void showAppOverlay(const std::string& url);
    static void showAppClip(const std::string& url);
    static void closeAppClip();
    // True unless the engine reports the internet as not reachable.
    static bool netAvailable();
    // Asks the host to quit, on every platform.
    static void QuitGame();
};

} // namespace resident
