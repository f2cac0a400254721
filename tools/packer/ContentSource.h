#pragma once
// A content source folder: one folder per app beside a JSON description (see docs/content.md).
//
//   <source>/content.json
//   <source>/<app>/bundles/...   installed as P/<app>/...      packed as <app>.zip
//   <source>/<app>/raw/...       installed as P/<app>raw/...   packed as <app>raw.zip
//   <source>/<app>/bytes/...     installed as P/bytes/...      packed as <app>bytes.zip
//
//   {"platform": "android", "channel": "production",
//    "mainapp": {"version": 12},
//    "subapps": [{"name": "room1", "version": 3, "local": true}, {"name": "level2", "version": 5}],
//    "package": {"resVersion": 4, "timeOut": 10}}
//
// P is the device's persistent data directory; every path below is relative to it.
#include "runtime/hotupdate/UpdateTypes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace packer {

using PackKind = resident::DownloadFileEnum;

struct ContentFile {
    std::string path; // relative to P, "/"-separated
    std::filesystem::path source;
};

struct PackContent {
    PackKind kind;
    std::string folder;             // the folder the pack fills, relative to P, ending in "/"
    std::vector<ContentFile> files; // sorted by path
};

struct AppContent {
    std::string name;
    std::int32_t version = 0;
    bool local = false;               // ships inside the package (sub-apps only)
    std::array<PackContent, 3> packs; // code, bundles, raw

    // Every file of the app, sorted by path: what its version file lists.
    std::vector<ContentFile> Files() const;
};

// The launch configuration's settings that the content does not decide.
struct PackageSettings {
    std::int32_t resVersion = 0;
    std::int32_t timeOut = 0;
    std::int32_t eventLevel = 0;
    bool UpdateMode = true;
    bool testLocalUrl = false;
};

struct Content {
    std::string platform; // "android" or "ios"
    std::string channel;  // "production" or "test"
    AppContent mainapp;
    std::vector<AppContent> subapps;
    std::optional<PackageSettings> package;

    // The main app first, then the sub-apps in order.
    std::vector<const AppContent*> Apps() const;
};

struct Overrides {
    std::string platform; // empty: the description's
    std::string channel;
};

inline constexpr const char* kDescriptionName = "content.json";

// Reads <source>/content.json and every app's files. nullopt, with *error set, for a malformed description,
// a missing app folder, an unknown entry in an app folder, a link to a folder, a file name that a version
// file or an address cannot carry, or two apps installing the same path.
std::optional<Content> LoadContent(const std::filesystem::path& source, const Overrides& overrides, std::string* error);

} // namespace packer
