/*
 * Turns a content source folder and its JSON description into a Content value, or into one error
 * text. LoadContent calls Parse, which reads the description and hands it to Read; Read loads the
 * main app and then the sub-apps through LoadApp, and Scan collects the files of each pack.
 * CheckShared comes last because it compares the apps with each other and needs them all loaded.
 * The helpers report trouble by throwing ContentError, which LoadContent catches together with
 * filesystem errors.
 */
#include "tools/packer/ContentSource.h"

#include "engine/core/JsonFields.h"
#include "engine/io/Files.h"
#include "runtime/hotupdate/SafePath.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace packer {
namespace {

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
// LoadApp fills packs[i] from entry i, so this order is also the order of AppContent::packs.
constexpr std::array<PackSource, 3> kPackSources{
    {{resident::BytesFile, "bytes"}, {resident::ABFile, "bundles"}, {resident::RawFile, "raw"}}};

// The result must end in "/", because Scan puts it straight in front of the relative path with no
// separator of its own. The code folder does not depend on the app: all apps share it.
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

// A count of the description (a version, a timeout) from least up; without fallback the key is required.
std::int32_t Count(const engine::JsonFields& f, std::string_view key, std::int32_t least,
                   std::optional<std::int32_t> fallback = std::nullopt) {
    // Without a fallback, least is just a starting value, since the key is then required. The
    // range test runs on the final value: a "timeOut" of 0 with least 1 is refused.
    std::int32_t value = fallback.value_or(least);
    f.Integer(key, value, fallback ? engine::Presence::Optional : engine::Required);
    if (value < least)
        f.Fail(key, "must be " + std::to_string(least) + " or more");
    return value;
}

// fallback is also where f.Bool puts the value, so what it holds after the call is the answer.
bool Flag(const engine::JsonFields& f, std::string_view key, bool fallback) {
    f.Bool(key, fallback);
    return fallback;
}

// Answers value itself when it is one of allowed. Otherwise the error spells out the choices: for
// "android" and "ios" the list grows from "android" to "android or ios".
std::string Choice(const std::string& value, const char* key, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (value == a)
            return value;
    std::string list;
    for (const char* a : allowed)
        list += (list.empty() ? "" : " or ") + std::string(a);
    throw ContentError{"\"" + std::string(key) + "\" must be " + list + ", not \"" + value + "\""};
}

// Upper case is refused along with punctuation, and so is the empty name. Only sub-app names come
// through here; the main app's name is a constant.
void CheckAppName(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain)
        throw ContentError{"app name \"" + name + "\" must be lower-case letters, digits and \"_\""};
    // An app called "bytes" would install its bundles in "bytes/", the folder that holds the code
    // files of every app.
    if (name == "bytes")
        throw ContentError{"\"bytes\" is the code folder and cannot name an app"};
}

void CheckFilePath(const std::string& path) {
    // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 names, would be
    // negative there and count as control characters.
    const bool control =
        std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    // Takes the installed path, folder included. The message leaves out the first character of
    // kForbidden because that is the space, which it already names in words.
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
    // A missing folder is not an error: the pack is then simply empty, so an app need not have all
    // three folders.
    std::vector<ContentFile> files;
    if (!fs::exists(sourceDir))
        return files;
    if (!fs::is_directory(sourceDir))
        throw ContentError{sourceDir.string() + " is not a folder"};
    for (auto it = fs::recursive_directory_iterator(sourceDir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(sourceDir);
        // Hidden entries are skipped before any other test, so a hidden link or special file
        // raises no error. A hidden folder is not entered either, which spares walking everything
        // below it.
        if (Hidden(relative)) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        // The iterator does not descend into linked folders by default, so without this error
        // their files would be left out of the pack unnoticed. is_directory() looks through the
        // link, which is why both tests are needed. A link to a plain file is accepted.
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
    // The walk gives entries in no fixed order; sorting makes the same source give the same list
    // on every machine.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

AppContent LoadApp(const fs::path& source, const std::string& name, std::int32_t version, bool local) {
    const fs::path appDir = source / name;
    if (!fs::is_directory(appDir))
        throw ContentError{"app folder " + appDir.string() + " is missing"};
    // Catches a misspelt folder such as "bundle/", which would otherwise just leave its pack
    // empty. Only names are compared here; a plain file called "raw" passes and is then refused by
    // Scan.
    for (const auto& entry : fs::directory_iterator(appDir)) {
        const std::string entryName = entry.path().filename().string();
        const bool known = std::any_of(kPackSources.begin(), kPackSources.end(),
                                       [&](const PackSource& p) { return entryName == p.folder; });
        if (!known && !entryName.starts_with('.'))
            throw ContentError{entry.path().string() + ": an app folder holds only bundles/, raw/ and bytes/"};
    }
    AppContent app{name, version, local, {}};
    // Each app gets all three packs, even those without files, so later code can look a pack up by
    // kind.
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
    // Both maps go from a path to the first app that claimed it; a failed emplace means a second
    // claim, and the entry already there names the other app. Folders can clash through their
    // names alone: the raw files of "room" and the bundles of "roomraw" both go to "roomraw/". The
    // code folder is exempt because it is shared, so there only the single files are compared.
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

Content Read(const fs::path& source, const engine::JsonFields& d, const Overrides& overrides) {
    Content content;
    const auto textOf = [&d](std::string_view key) {
        std::string value;
        d.Text(key, value, engine::Required);
        return value;
    };
    // With an override the description's key is not read at all, so it may be missing; the
    // override has to pass the same choice of values.
    content.platform =
        Choice(overrides.platform.empty() ? textOf("platform") : overrides.platform, "platform", {"android", "ios"});
    content.channel =
        Choice(overrides.channel.empty() ? textOf("channel") : overrides.channel, "channel", {"production", "test"});

    const auto main = d.Section("mainapp", {"version"}, engine::Required);
    content.mainapp = LoadApp(source, std::string(resident::kMainApp), Count(*main, "version", 1), false);

    std::set<std::string> names;
    for (const auto& s : d.Objects("subapps", {"name", "version", "local"})) {
        std::string name;
        s.Text("name", name, engine::Required);
        CheckAppName(name);
        if (name == resident::kMainApp)
            throw ContentError{"\"mainapp\" is the main app, not a sub-app"};
        // The set is needed only for this test; content.subapps keeps the order of the
        // description.
        if (!names.insert(name).second)
            throw ContentError{"sub-app " + name + " is listed twice"};
        content.subapps.push_back(LoadApp(source, name, Count(s, "version", 1), Flag(s, "local", false)));
    }

    if (const auto p = d.Section("package", {"resVersion", "timeOut", "eventLevel", "UpdateMode", "testLocalUrl"}))
        content.package =
            PackageSettings{Count(*p, "resVersion", 1), Count(*p, "timeOut", 1), Count(*p, "eventLevel", 0, 0),
                            Flag(*p, "UpdateMode", true), Flag(*p, "testLocalUrl", false)};
    CheckShared(content);
    return content;
}

Content Parse(const fs::path& source, const Overrides& overrides) {
    const fs::path file = source / kDescriptionName;
    std::string error;
    const auto text = engine::ReadFile(file, &error);
    if (!text)
        throw ContentError{"cannot read " + file.string() + ": " + error};
    engine::JsonFields::Json d;
    // There are two try blocks because the messages differ: Parse is given the file's path for its
    // errors, while errors in single fields get the description's name put in front here.
    try {
        d = engine::JsonFields::Parse(*text, file.string());
    } catch (const engine::FieldError& e) {
        throw ContentError{e.what()};
    }
    try {
        return Read(source, engine::JsonFields(d, "", {"platform", "channel", "mainapp", "subapps", "package"}),
                    overrides);
    } catch (const engine::FieldError& e) {
        throw ContentError{std::string(kDescriptionName) + ": " + e.what()};
    }
}

} // namespace

std::vector<ContentFile> AppContent::Files() const {
    std::vector<ContentFile> files;
    for (const auto& pack : packs)
        files.insert(files.end(), pack.files.begin(), pack.files.end());
    // Each pack is sorted already, but joined one after another they are not. Publisher pairs this
    // list with the lines of the version file by position, so both must come out in the same
    // order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

std::vector<const AppContent*> Content::Apps() const {
    // The pointers lead into this Content and hold only while it stays in place and subapps is not
    // changed. Callers also compare them with &mainapp to tell the main app from the rest.
    std::vector<const AppContent*> apps{&mainapp};
    for (const auto& s : subapps)
        apps.push_back(&s);
    return apps;
}

// *error is written only on failure, and error may be null. Exceptions other than the two kinds
// caught here pass through to the caller.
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
