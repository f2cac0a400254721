#pragma once
// Services configuration files for tests, and a base that serves them from a content server to a phone.
#include "engine/host/DesktopHost.h"
#include "runtime/services/SDKManager.h"
#include "runtime/services/ServicesSettings.h"
#include "tests/runtime/services/ServicesFixture.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace services_test {

// Runs frames until done() or maxSeconds of real time, pausing a little after each frame: virtual frames
// otherwise run so fast that the real time a local transfer takes shows up as many seconds of game time,
// and the game-time schedule of retries and waits could not be told from it. A transfer still adds its real
// time (about 1/60 s of game time per millisecond), so bounds on game time leave room above for it.
inline bool RunPaced(engine::Engine& e, const std::function<bool()>& done, double maxSeconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        e.RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

using Json = nlohmann::ordered_json;

// A house-ad entry whose files are <base>/vitial/<name>.png and <name>.mp4.
inline Json Vitial(const std::string& base, const std::string& name, int rank = 1, int frequency = 3) {
    return {{"video_click_url", "market://details?id=com.nwt." + name + "&from=video"},
            {"image_click_url", "market://details?id=com.nwt." + name + "&from=image"},
            {"store_id", "com.nwt." + name},
            {"format", "mp4"},
            {"icon_download_url", ""},
            {"gif_download_url", ""},
            {"rank", rank},
            {"gif_click_url", ""},
            {"frequency", frequency},
            {"image_download_url", base + "/vitial/" + name + ".png"},
            {"type", "video"},
            {"deeplink", "nwt" + name + "://"},
            {"video_download_url", base + "/vitial/" + name + ".mp4"},
            {"pre_order", "1"},
            {"app_name", name}};
}

// A more-games entry whose icon is <base>/moregame/moregame_<name>.png.
inline Json Moregame(const std::string& base, const std::string& name) {
    return {{"app_type", "game"},
            {"store_id", "com.nwt." + name},
            {"pt", "1"},
            {"bundle_app_install_num", "0"},
            {"icon_name", "moregame_" + name + ".png"},
            {"deeplink", "nwt" + name + "://"},
            {"icon", base + "/moregame/moregame_" + name + ".png"}};
}

inline Json Config(const std::vector<Json>& phoneAds, const std::vector<Json>& moregames = {},
                   const std::vector<Json>& tabletAds = {}) {
    return {{"remote_config",
             {{"KORVA_APP_ID", "app-1"},
              {"PHONE_INTERSTITIAL_CROSS_IDS", "KORVA-p1,KORVA-p2"},
              {"PAD_INTERSTITIAL_CROSS_IDS", "KORVA-t1"},
              {"BANNER_TIMER", 10},
              {"INTERSTITIAL_REWARDED_TIMER", 5}}},
            {"more_games", {{"apps", moregames}}},
            {"vitial_phone", {{"apps", phoneAds}}},
            {"vitial_tablet", {{"apps", tabletAds}}}};
}

// An Android phone whose configuration server is a content server.
class PhoneTest : public ServicesTest {
protected:
    static constexpr const char* kId = "com.nwt.dress";
    static constexpr const char* kVersion = "2.1.0";

    PhoneTest() : ServicesTest(Phone()) { Prepare(); }

    static engine::ApplicationSettings Phone() {
        return {.platform = engine::Platform::Android, .identifier = kId, .version = kVersion};
    }
    // A new run of the app on the same data.
    void NextRun() {
        RestartWith(Phone());
        Prepare();
    }
    void Prepare() {
        host_ = engine::DesktopHost::Install(hostSettings_);
        resident::ServicesSettings::Current().configServer = site_.server().address();
        resident::ServicesSettings::Current().interstitialUnits = {"u1", "u2"};
        ReadyAnalytics();
    }
    std::string Base() { return site_.server().address(); }
    void Serve(const Json& config) { site_.Put(std::string("/") + kId + "/" + kVersion + ".json", config.dump(2)); }
    void ServeText(const std::string& text) { site_.Put(std::string("/") + kId + "/" + kVersion + ".json", text); }
    std::filesystem::path Stored() const { return dataDir() / "sdk" / "sdkconfig.json"; }
    resident::SDKManager& sdk() { return resident::SDKManager::Instance(); }
    std::size_t LinesWith(const std::string& text) const {
        std::size_t n = 0;
        for (auto& l : log_.lines())
            n += l.message.find(text) != std::string::npos;
        return n;
    }
    std::size_t RequestsFor(const std::string& path) {
        std::size_t n = 0;
        for (auto& r : site_.server().Requests())
            n += r.path == path;
        return n;
    }
    // Starts the services and waits until the configuration is applied.
    void InitAndApply() {
        sdk().Init();
        ASSERT_TRUE(RunPaced(eng(), [&] { return sdk().vitialList.has_value(); }));
    }

    testing_support::ContentSite site_;
    engine::DesktopHostSettings hostSettings_;
    std::shared_ptr<engine::DesktopHost> host_;
};

} // namespace services_test
