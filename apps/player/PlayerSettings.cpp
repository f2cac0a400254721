/*
 * Turns the JSON text of a settings file into a PlayerSettings, section by section. ReadSettings
 * parses the text and hands the object to Read, which passes the device's keys to ReadApp and the
 * host section to ReadHost. Bad values travel up as FieldError exceptions, and ReadSettings turns
 * them into its error text, so the readers need no error results of their own.
 */
#include "apps/player/PlayerSettings.h"

#include "engine/core/JsonFields.h"

#include <nlohmann/json.hpp>

namespace player {
namespace {

using engine::FieldError;
using engine::JsonFields;
using Json = JsonFields::Json;

// An empty platform or language leaves the value already in app, so the caller's defaults stand. A
// name the parser does not know throws.
void ReadApp(const JsonFields& f, engine::ApplicationSettings& app) {
    std::string platform, language;
    f.Text("platform", platform);
    if (!platform.empty()) {
        auto parsed = engine::ParsePlatform(platform);
        if (!parsed)
            throw FieldError("unknown platform \"" + platform + "\"");
        app.platform = *parsed;
    }
    f.Text("language", language);
    if (!language.empty()) {
        auto parsed = engine::ParseLanguage(language);
        if (!parsed)
            throw FieldError("unknown language \"" + language + "\"");
        app.language = *parsed;
    }
    // Looked up first so that a file without the key keeps the reachability already set; true maps
    // to the local network, false to not reachable.
    if (f.Find("internet")) {
        bool internet = true;
        f.Bool("internet", internet);
        app.reachability = internet ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                    : engine::NetworkReachability::NotReachable;
    }
    if (auto screen = f.Section("screen", {"width", "height"})) {
        screen->Integer("width", app.screenWidth);
        screen->Integer("height", app.screenHeight);
    }
    f.Text("identifier", app.identifier);
    f.Text("name", app.productName);
    f.Text("version", app.version);
}

void ReadHost(const JsonFields& f, engine::DesktopHostSettings& host) {
    f.Bool("tablet", host.tablet);
    f.Texts("installedApps", host.installedPackages);
    f.Bool("notifications", host.notificationsEnabled);
    f.Bool("updateAvailable", host.updateAvailable);
    f.Bool("updateStatus", host.updateStatus);
    f.Text("region", host.region);
    // Absent, the host's own value stays. The local starts at -1, outside the accepted range, and
    // 0 is a valid answer meaning a full disk.
    if (f.Find("freeDiskSpace")) {
        std::int64_t megabytes = -1;
        f.Integer("freeDiskSpace", megabytes);
        if (megabytes < 0)
            f.Fail("freeDiskSpace", "must be 0 or more megabytes");
        host.freeDiskSpace = megabytes;
    }
}

// A new top-level key has to be added to this list as well as read below, because a key outside
// the list counts as an error.
void Read(const Json& j, PlayerSettings& s) {
    // The last four sections are read by the services and the client stand-ins, which check their own keys.
    JsonFields f(j, "", {"platform", "language",        "internet",    "screen",       "identifier",
                         "name",     "version",         "launchScene", "moduleKey",    "contentKey",
                         "caFile",   "followRedirects", "digestCache", "privacyUrl",   "contentServers",
                         "host",     "services",        "analytics",   "remoteConfig", "ads"});
    ReadApp(f, s.app);
    f.Text("launchScene", s.launchScene);
    f.Text("moduleKey", s.moduleKey);
    f.Text("contentKey", s.contentKey);
    f.Text("caFile", s.caFile);
    f.Bool("followRedirects", s.followRedirects);
    f.Bool("digestCache", s.digestCache);
    f.Text("privacyUrl", s.privacyUrl);
    if (auto servers = f.Section("contentServers", {"primary", "secondary", "china"})) {
        servers->Text("primary", s.contentServers.primary);
        servers->Text("secondary", s.contentServers.secondary);
        servers->Text("china", s.contentServers.china);
    }
    if (auto host = f.Section("host", {"tablet", "installedApps", "notifications", "updateAvailable", "updateStatus",
                                       "freeDiskSpace", "region"}))
        ReadHost(*host, s.host);
}

} // namespace

bool ReadSettings(std::string_view text, const std::string& path, PlayerSettings& settings, std::string* error) {
    Json j;
    try {
        // Unlike the errors from Read, which get the path put in front further down, this message
        // is passed on unchanged so that the file is not named twice.
        j = JsonFields::Parse(text, path); // the message names the file, line and column
    } catch (const FieldError& e) {
        return *error = e.what(), false;
    }
    // Valid JSON can still be an array or a number, which has no keys to read.
    if (!j.is_object())
        return *error = path + " is not a JSON object", false;
    PlayerSettings read = settings; // a malformed file changes nothing
    try {
        Read(j, read);
    } catch (const FieldError& e) {
        return *error = path + ": " + e.what(), false;
    }
    settings = std::move(read);
    return true;
}

} // namespace player
