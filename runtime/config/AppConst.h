#pragma once
// The launch configuration read from the package's "config.json", and a few fixed constants of the app.
// One static record for the whole process; until SetConfig the accessors answer from an empty record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace resident {

class AppConst {
public:
    static constexpr std::string_view appKey = "com.nwt.mainapp";
    static constexpr std::string_view LuaTempDir = "tempDir";
    static constexpr std::string_view ExtName = ".bndl";
    static constexpr std::string_view AssetDir = "StreamingAssets";

    struct Config {
        bool DebugMode = false;
        bool UpdateMode = false;
        int32_t wrapVersion = 0;
        int32_t resVersion = 0;
        int32_t timeOut = 0;
        int32_t eventLevel = 0;
        bool testLocalUrl = false;
        std::string iosLocalPro;
        std::string androidLocalPro;
        std::vector<std::string> subappName;
        std::vector<int32_t> subappVersion;

        // Writes the one-line summary to the log.
        void Print() const;
        // The summary line Print writes.
        std::string PrintLine() const;
    };

    static const Config& config() { return _config; }
    static bool DebugMode() { return _config.DebugMode; }
    static bool UpdateMode() { return _config.UpdateMode; }
    static void UpdateMode(bool value) { _config.UpdateMode = value; }
    static int32_t wrapVersion() { return _config.wrapVersion; }
    static int32_t resVersion() { return _config.resVersion; }
    static int32_t timeOut() { return _config.timeOut; }
    static int32_t eventLevel() { return _config.eventLevel; }
    static void eventLevel(int32_t value) { _config.eventLevel = value; }
    static const std::string& getIosLocalPro() { return _config.iosLocalPro; }
    static const std::string& getAndroidLocalPro() { return _config.androidLocalPro; }
    static std::vector<std::string>& getSubAppName() { return _config.subappName; }
    static std::vector<int32_t>& getSubAppVersion() { return _config.subappVersion; }

    // Replaces the whole record with the one parsed from text, then prints it. Text that is not a JSON
    // object leaves the record as it was, with an error line.
    static void SetConfig(std::string_view text);

private:
    static Config _config;
};

} // namespace resident
