#pragma once
// The engine's open-URL call: the platform opens an address in the browser or the app that handles it (a
// store link in the store app). On this machine nothing is opened: each address is logged and kept per
// engine, so the player and tests can see what the game asked to open.
//
//   engine::UrlOpener::OpenURL("market://details?id=com.nwt.dress");
//   engine::UrlOpener::Current().opened();   // {"market://details?id=com.nwt.dress"}
#include <string>
#include <vector>

namespace engine {

class UrlOpener {
public:
    static UrlOpener& Current();
    // Main thread.
    static void OpenURL(const std::string& url);

    const std::vector<std::string>& opened() const { return opened_; }

private:
    std::vector<std::string> opened_;
};

} // namespace engine
