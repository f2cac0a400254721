#pragma once
// Whole-program runs of the desktop player on the sample game: a copy of the built package (whose launch
// configuration a test may change), a fresh data directory, settings pointing at the test's content server,
// and the analytics events each launch wrote.
#include "tests/common/EngineFixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The sample game as the build made it.
std::filesystem::path SampleBuild();
// The content server tree of the sample: android/ and ios/ with versions 1 and 2, config/.
std::filesystem::path SampleServer();

struct Event {
    std::string name;
    std::map<std::string, std::string> params;
};

struct Launch {
    int status = -1;           // the player's exit status
    std::string output;        // its log
    std::vector<Event> events; // the analytics events written during this launch
    bool Logged(const std::string& text) const { return output.find(text) != std::string::npos; }
    // The parameters of the first event of that name; empty when there is none.
    std::map<std::string, std::string> Params(const std::string& name) const;
    bool Sent(const std::string& name) const;
};

class PlayerRun {
public:
    // The package copied from the build's "package" (Android form) or "package-ios".
    explicit PlayerRun(const std::string& package = "package");

    std::filesystem::path package() const { return dir_.path() / "package"; }
    std::filesystem::path data() const { return dir_.path() / "data"; }
    // The player settings: those the build wrote, with the remote configuration read from the server tree's
    // file (so that it does not depend on the content server), analytics ready at once, no content server yet.
    nlohmann::json& settings() { return settings_; }
    // Every content server address and the configuration server at base ("http://127.0.0.1:N").
    void ServeFrom(const std::string& base);
    // Changes a key of the package's launch configuration (StreamingAssets/config.json).
    void SetConfig(const std::string& key, const nlohmann::json& value);

    // One launch: the player until it hands over or maxSeconds pass, with --fast and the given platform, and
    // any further options.
    Launch Run(const std::string& platform = "android", double maxSeconds = 60, const std::string& options = "");
    // The shell command line Run runs, for a test that starts the player itself (the settings are written).
    std::string Command(const std::string& platform = "android", double maxSeconds = 60,
                        const std::string& options = "");

private:
    testing_support::TempDir dir_;
    nlohmann::json settings_;
    std::size_t eventsSeen_ = 0;
};

} // namespace e2e
