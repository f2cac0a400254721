#pragma once
// The interface of the activity's host plug-in: the names of its methods, of the members of the installed-app
// list it returns, and the reply of its update check. The runtime calls these names; the desktop host answers
// them.
#include <string_view>

namespace engine::host_api {

inline constexpr std::string_view openApplicationMarket = "openApplicationMarket"; // (String url, String market)
inline constexpr std::string_view getAllApp = "getAllApp";                         // () -> list object
inline constexpr std::string_view goNetworkSetting = "goNetworkSetting";
inline constexpr std::string_view jumpToNoti = "jumpToNoti";
inline constexpr std::string_view getNoti = "getNoti";                   // () -> boolean
inline constexpr std::string_view isTablet = "isTablet";                 // () -> boolean
inline constexpr std::string_view popAlertDialog = "popAlertDialog";     // (String message)
inline constexpr std::string_view goToAppStore = "goToAppStore";         // (String market)
inline constexpr std::string_view openUrlInAPP = "openUrlInAPP";         // (String url)
inline constexpr std::string_view GetFreeDiskSpace = "GetFreeDiskSpace"; // () -> long, megabytes
inline constexpr std::string_view checkUpdate = "checkUpdate";
inline constexpr std::string_view getUpdateStatus = "getUpdateStatus"; // () -> boolean
inline constexpr std::string_view quitGame = "quitGame";

// The list that getAllApp returns: size() -> int, get(int) -> element; each element has a String field.
inline constexpr std::string_view listSize = "size";
inline constexpr std::string_view listGet = "get";
inline constexpr std::string_view packageNameField = "packageName";

// checkUpdate answers later by sending this message, with a std::string argument ("true" when a newer version
// is available), to the scene object of this name.
inline constexpr std::string_view updateReplyObject = "SDKManager";
inline constexpr std::string_view updateReplyMessage = "OnNeedUpgradeVersion";

} // namespace engine::host_api
