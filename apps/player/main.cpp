// The desktop player: boots an app package's launch scene headless and runs its frames in real time.
//
//   player --package samples/dressup/package --data /tmp/dressup-data --max-seconds 5
#include "apps/player/PlayerSettings.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/hotcode/HotCode.h"
#include "engine/io/Files.h"
#include "engine/sdk/SdkSettings.h"
#include "runtime/Components.h"
#include "runtime/launch/PolicyGate.h"
#include "runtime/services/ServicesSettings.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    CLI::App cli{"Runs an app package's launch scene in the desktop player."};
    std::string package, data, cache, settingsFile, platform;
    double maxSeconds = 10;
    bool fast = false;
    cli.add_option("--package", package, "the app package directory (StreamingAssets/, Resources/, scenes/)")
        ->required()
        ->check(CLI::ExistingDirectory);
    cli.add_option("--data", data, "the persistent data directory (created when missing)")->required();
    cli.add_option("--cache", cache, "the temporary cache directory (default: <data>/../cache)");
    cli.add_option("--settings", settingsFile, "a player settings file (JSON)")->check(CLI::ExistingFile);
    cli.add_option("--platform", platform, "the platform to emulate")
        ->check(CLI::IsMember({"android", "ios", "editor", "desktop"}));
    cli.add_option("--max-seconds", maxSeconds, "how long to run, in real seconds");
    cli.add_flag("--fast", fast, "run frames back to back in virtual time instead of real time");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e) == 0 ? 0 : 2;
    }

    player::PlayerSettings settings;
    std::string error;
    if (!settingsFile.empty() && !player::LoadSettings(settingsFile, settings, &error)) {
        std::fprintf(stderr, "player: %s\n", error.c_str());
        return 2;
    }
    if (!platform.empty()) settings.app.platform = *engine::ParsePlatform(platform);
    settings.app.packagePath = package;
    settings.app.persistentDataPath = data;
    settings.app.temporaryCachePath = cache.empty() ? std::filesystem::path(data).parent_path() / "cache" : std::filesystem::path(cache);

    engine::EngineSettings es;
    es.app = settings.app;
    es.virtualTime = fast;
    engine::Engine eng(std::move(es));
    resident::RegisterComponents(eng.Components());
    resident::PolicyGate::privacyUrl = settings.privacyUrl;
    if (!settings.moduleKey.empty()) {
        auto key = engine::ParsePublicKey(settings.moduleKey);
        if (!key) {
            std::fprintf(stderr, "player: moduleKey must be 64 hexadecimal digits\n");
            return 2;
        }
        eng.Extension<engine::HotCode>().SetPublicKey(*key);
    }
    // The same settings file scripts the analytics, remote-configuration and ads stand-ins, and holds the
    // services' server address and account values.
    if (!settingsFile.empty()) {
        const std::string text = engine::ReadFile(settingsFile).value_or("");
        if (!engine::ConfigureSdkClients(text, &error) || !resident::ConfigureServices(text, &error)) {
            std::fprintf(stderr, "player: %s\n", error.c_str());
            return 2;
        }
    }
    engine::Log::Info("player: " + std::string(engine::PlatformName(eng.App().platform())) + ", package " +
                      eng.App().dataPath() + ", data " + eng.App().persistentDataPath());
    if (!eng.LoadScene(settings.launchScene)) return 1;
    if (fast)
        eng.RunUntil([] { return false; }, static_cast<int>(maxSeconds * 60));
    else
        eng.RunRealTime([] { return false; }, maxSeconds);
    return 0;
}
