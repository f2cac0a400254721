#include "tools/packer/ContentSource.h"

#include "engine/core/JsonFields.h"
#include "runtime/hotupdate/SafePath.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace packer {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Thrown while loading; LoadContent turns it into its error text.
struct ContentError {
    std::string text;
};

// Characters a "path|md5" line or an unencoded request path cannot carry.
constexpr std::string_view kForbidden = " |?#%\\\"";

// Which source folder fills which pack, and where its files go below P.
struct PackSource {
    PackKind kind;
    const char* folder;
};
constexpr std::array<PackSource, 3> kPackSources{
    {{resident::BytesFile, "bytes"}, {resident::ABFile, "bundles"}, {resident::RawFile, "raw"}}};

std::string InstalledFolder(const std::string& app, PackKind kind) {
    switch (kind) {
    case resident::BytesFile:
        return "bytes/";
    case resident::RawFile:
        return app + "raw/";
    case resident::ABFile:
        break;
    }
    return app + "/";
}

void CheckKeys(const json& object, const std::string& where, std::initializer_list<const char*> known) {
    if (!object.is_object())
        throw ContentError{where + " must be a JSON object"};
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        if (std::find_if(known.begin(), known.end(), [&key](const char* k) { return key == k; }) == known.end())
            throw ContentError{where + ": unknown key \"" + key + "\""};
    }
}

std::int32_t Int(const json& object, const char* key, const std::string& where, std::optional<std::int32_t> fallback,
                 std::int32_t least) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (!fallback)
            throw ContentError{where + ": \"" + key + "\" is missing"};
        return *fallback;
    }
    if (!it->is_number_integer() || it->get<std::int64_t>() < least ||
        it->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max())
        throw ContentError{where + ": \"" + key + "\" must be an integer from " + std::to_string(least) + " to " +
                           std::to_string(std::numeric_limits<std::int32_t>::max())};
    return it->get<std::int32_t>();
}

bool Bool(const json& object, const char* key, const std::string& where, bool fallback) {
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_boolean())
        throw ContentError{where + ": \"" + key + "\" must be true or false"};
    return it->get<bool>();
}

std::string Choice(const std::string& value, const char* key, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (value == a)
            return value;
    std::string list;
    for (const char* a : allowed)
        list += (list.empty() ? "" : " or ") + std::string(a);
    throw ContentError{"\"" + std::string(key) + "\" must be " + list + ", not \"" + value + "\""};
}

void CheckAppName(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain)
        throw ContentError{"app name \"" + name + "\" must be lower-case letters, digits and \"_\""};
    if (name == "bytes")
        throw ContentError{"\"bytes\" is the code folder and cannot name an app"};
}

void CheckFilePath(const std::string& path) {
    const bool control =
        std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (!resident::IsSafeRelativePath(path) || control || path.find_first_of(kForbidden) != std::string::npos)
        throw ContentError{"file name \"" + path + "\" cannot be listed: no spaces, control characters or any of " +
                           std::string(kForbidden.substr(1))};
}

bool Hidden(const fs::path& relative) {
    return std::any_of(relative.begin(), relative.end(),
                       [](const fs::path& part) { return part.string().starts_with('.'); });
}

// The files below sourceDir, each installed under folder, sorted by path.
std::vector<ContentFile> Scan(const fs::path& sourceDir, const std::string& folder) {
    std::vector<ContentFile> files;
    if (!fs::exists(sourceDir))
        return files;
    if (!fs::is_directory(sourceDir))
        throw ContentError{sourceDir.string() + " is not a folder"};
    for (auto it = fs::recursive_directory_iterator(sourceDir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(sourceDir);
        if (Hidden(relative)) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink() && it->is_directory())
            throw ContentError{it->path().string() + ": links to folders are not followed"};
        if (it->is_directory())
            continue;
        if (!it->is_regular_file())
            throw ContentError{it->path().string() + " is not a plain file"};
        const std::string path = folder + relative.generic_string();
        CheckFilePath(path);
        files.push_back({path, it->path()});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

AppContent LoadApp(const fs::path& source, const std::string& name, std::int32_t version, bool local) {
    const fs::path appDir = source / name;
    if (!fs::is_directory(appDir))
        throw ContentError{"app folder " + appDir.string() + " is missing"};
    for (const auto& entry : fs::directory_iterator(appDir)) {
        const std::string entryName = entry.path().filename().string();
        const bool known = std::any_of(kPackSources.begin(), kPackSources.end(),
                                       [&](const PackSource& p) { return entryName == p.folder; });
        if (!known && !entryName.starts_with('.'))
            throw ContentError{entry.path().string() + ": an app folder holds only bundles/, raw/ and bytes/"};
    }
    AppContent app{name, version, local, {}};
    for (std::size_t i = 0; i < kPackSources.size(); ++i) {
        const auto& p = kPackSources[i];
        const std::string folder = InstalledFolder(name, p.kind);
        app.packs[i] = {p.kind, folder, Scan(appDir / p.folder, folder)};
    }
    return app;
}

// Paths are shared by every app on the device: no two apps may install the same file or own the same folder,
// and no listed file may be the pending copy ("_") of another.
void CheckShared(const Content& content) {
    std::map<std::string, std::string> owners;
    std::map<std::string, std::string> folders;
    for (const AppContent* app : content.Apps()) {
        for (const auto& pack : app->packs) {
            if (pack.kind == resident::BytesFile)
                continue;
            if (auto [it, fresh] = folders.emplace(pack.folder, app->name); !fresh)
                throw ContentError{"apps " + it->second + " and " + app->name + " both fill " + pack.folder};
        }
        for (const auto& file : app->Files())
            if (auto [it, fresh] = owners.emplace(file.path, app->name); !fresh)
                throw ContentError{"apps " + it->second + " and " + app->name + " both install " + file.path};
    }
    for (const auto& [path, app] : owners)
        if (owners.count(path + "_"))
            throw ContentError{path + "_ would be overwritten by the fetched copy of " + path +
                               " on devices still running an earlier runtime"};
}

Content Parse(const fs::path& source, const Overrides& overrides) {
    std::ifstream in(source / kDescriptionName);
    if (!in)
        throw ContentError{"cannot read " + (source / kDescriptionName).string()};
    std::stringstream text;
    text << in.rdbuf();
    json d;
    try {
        d = engine::JsonFields::Parse(text.str(), (source / kDescriptionName).string());
    } catch (const engine::FieldError& e) {
        throw ContentError{e.what()};
    }
    CheckKeys(d, kDescriptionName, {"platform", "channel", "mainapp", "subapps", "package"});

    Content content;
    const auto textOf = [&d](const char* key) {
        const auto it = d.find(key);
        if (it == d.end() || !it->is_string())
            throw ContentError{"\"" + std::string(key) + "\" must be a text"};
        return it->get<std::string>();
    };
    content.platform =
        Choice(overrides.platform.empty() ? textOf("platform") : overrides.platform, "platform", {"android", "ios"});
    content.channel =
        Choice(overrides.channel.empty() ? textOf("channel") : overrides.channel, "channel", {"production", "test"});

    const json main = d.value("mainapp", json());
    CheckKeys(main, "mainapp", {"version"});
    content.mainapp =
        LoadApp(source, std::string(resident::kMainApp), Int(main, "version", "mainapp", std::nullopt, 1), false);

    const json subapps = d.value("subapps", json::array());
    if (!subapps.is_array())
        throw ContentError{"\"subapps\" must be an array"};
    std::set<std::string> names;
    for (const auto& s : subapps) {
        CheckKeys(s, "a sub-app", {"name", "version", "local"});
        if (!s.contains("name") || !s["name"].is_string())
            throw ContentError{"a sub-app needs a \"name\" text"};
        const std::string name = s["name"].get<std::string>();
        CheckAppName(name);
        if (name == resident::kMainApp)
            throw ContentError{"\"mainapp\" is the main app, not a sub-app"};
        if (!names.insert(name).second)
            throw ContentError{"sub-app " + name + " is listed twice"};
        const std::string where = "sub-app " + name;
        content.subapps.push_back(
            LoadApp(source, name, Int(s, "version", where, std::nullopt, 1), Bool(s, "local", where, false)));
    }

    if (d.contains("package")) {
        const json& p = d["package"];
        CheckKeys(p, "package", {"resVersion", "timeOut", "eventLevel", "UpdateMode", "testLocalUrl"});
        content.package =
            PackageSettings{Int(p, "resVersion", "package", std::nullopt, 1),
                            Int(p, "timeOut", "package", std::nullopt, 1), Int(p, "eventLevel", "package", 0, 0),
                            Bool(p, "UpdateMode", "package", true), Bool(p, "testLocalUrl", "package", false)};
    }
    CheckShared(content);
    return content;
}

} // namespace

std::vector<ContentFile> AppContent::Files() const {
    std::vector<ContentFile> files;
    for (const auto& pack : packs)
        files.insert(files.end(), pack.files.begin(), pack.files.end());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

std::vector<const AppContent*> Content::Apps() const {
    std::vector<const AppContent*> apps{&mainapp};
    for (const auto& s : subapps)
        apps.push_back(&s);
    return apps;
}

std::optional<Content> LoadContent(const fs::path& source, const Overrides& overrides, std::string* error) {
    try {
        return Parse(source, overrides);
    } catch (const ContentError& e) {
        if (error)
            *error = e.text;
    } catch (const fs::filesystem_error& e) {
        if (error)
            *error = e.what();
    }
    return std::nullopt;
}

} // namespace packer
