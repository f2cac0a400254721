#pragma once
// Facts about the running app: platform, language, reachability, identity, screen and data roots. Every
// value is a setting, so tests and the player can emulate any device.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum class Platform { Android, IOS, Editor, Desktop };

enum class SystemLanguage {
    English,
    ChineseSimplified,
    ChineseTraditional,
    Chinese,
    Spanish,
    Russian,
    Japanese,
    German,
    Korean,
    French,
    Italian,
    Portuguese,
    Unknown
};

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

struct ApplicationSettings {
    Platform platform = Platform::Desktop;
    SystemLanguage language = SystemLanguage::English;
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    std::string identifier = "com.nwt.mainapp";
    std::string productName; // the app's name as people see it; empty: none given
    std::string version = "1.0.0";
    int screenWidth = 1920;
    int screenHeight = 1080;
    std::filesystem::path packagePath;        // the app package: StreamingAssets/, Resources/, scenes/
    std::filesystem::path persistentDataPath; // writable, survives updates
    std::filesystem::path temporaryCachePath;
};

class Application {
public:
    explicit Application(ApplicationSettings settings);

    // The application of the running engine.
    static Application& Current();

    Platform platform() const { return s_.platform; }
    bool isMobilePlatform() const { return s_.platform == Platform::Android || s_.platform == Platform::IOS; }
    bool isEditor() const { return s_.platform == Platform::Editor; }
    SystemLanguage systemLanguage() const { return s_.language; }
    NetworkReachability internetReachability() const { return s_.reachability; }
    const std::string& identifier() const { return s_.identifier; }
    // The app's name as people see it, else its identifier.
    const std::string& productName() const { return s_.productName.empty() ? s_.identifier : s_.productName; }
    const std::string& version() const { return s_.version; }
    int screenWidth() const { return s_.screenWidth; }
    int screenHeight() const { return s_.screenHeight; }

    // Data roots as text with forward slashes and no trailing slash, the form callers join with "/".
    const std::string& persistentDataPath() const { return persistent_; }
    const std::string& temporaryCachePath() const { return cache_; }
    const std::string& streamingAssetsPath() const { return streaming_; }
    const std::string& dataPath() const { return data_; }

    void SetPlatform(Platform p) { s_.platform = p; }
    void SetSystemLanguage(SystemLanguage l) { s_.language = l; }
    void SetInternetReachability(NetworkReachability r) { s_.reachability = r; }
    void SetScreenSize(int width, int height) {
        s_.screenWidth = width;
        s_.screenHeight = height;
    }

private:
    ApplicationSettings s_;
    std::string persistent_, cache_, streaming_, data_;
};

std::string_view PlatformName(Platform p);
std::optional<Platform> ParsePlatform(std::string_view name); // "android", "ios", "editor", "desktop"
std::string_view LanguageName(SystemLanguage l);              // "ChineseSimplified", ...
std::optional<SystemLanguage> ParseLanguage(std::string_view name);

} // namespace engine
