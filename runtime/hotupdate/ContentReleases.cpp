/*
 * Keeps a floor under the content a device accepts: for each version folder and app, the highest
 * release number seen. The constructor loads the floors from a JSON file, Highest looks one up,
 * and Accept compares a release with it, raising the floor and rewriting the file when the release
 * is newer. The map in memory decides, and the file only carries it to the next launch.
 */
#include "runtime/hotupdate/ContentReleases.h"

#include "engine/core/Log.h"
#include "engine/io/Files.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace resident {

ContentReleases::ContentReleases(const std::string& dataDir) : file_(dataDir + "/" + kFileName) {
    const auto text = engine::ReadFile(file_);
    if (!text)
        return;
    // Loading is all or nothing: an exception halfway also drops the entries read before it.
    try {
        const auto json = nlohmann::json::parse(*text);
        if (!json.is_object())
            throw nlohmann::json::type_error::create(302, "not an object", nullptr);
        for (const auto& [folder, apps] : json.items()) {
            if (!apps.is_object())
                throw nlohmann::json::type_error::create(302, folder + " is not an object", nullptr);
            for (const auto& [app, release] : apps.items())
                highest_[folder][app] = release.get<std::uint32_t>();
        }
    } catch (const nlohmann::json::exception& e) {
        highest_.clear();
        engine::Log::Error("HotUpdateAndDownload>>> " + file_ + " is damaged (" + e.what() + "): reset");
    }
}

std::uint32_t ContentReleases::Highest(std::string_view folder, std::string_view app) const {
    const auto apps = highest_.find(folder);
    if (apps == highest_.end() || apps->second.empty())
        return 0;
    // With {"mainapp": 5, "room1": 7} the result is 7, so a plain signature, numbered 0, is
    // refused in that folder.
    if (app.empty()) { // a plain signature names no app: the folder's highest stands
        std::uint32_t highest = 0;
        for (const auto& [name, release] : apps->second)
            highest = std::max(highest, release);
        return highest;
    }
    // The inner map has no transparent comparator, unlike the outer one, so the key must be a
    // std::string.
    const auto found = apps->second.find(std::string(app));
    return found == apps->second.end() ? 0 : found->second;
}

bool ContentReleases::Accept(std::string_view folder, const ContentRelease& release, std::string_view file,
                             std::string* error) {
    const std::uint32_t highest = Highest(folder, release.app);
    if (release.number < highest) {
        if (error)
            *error = std::string(file) + ": release " + std::to_string(release.number) + " is older than release " +
                     std::to_string(highest) + ", which this device has accepted: refused";
        return false;
    }
    // Nothing new to record. A plain signature in a folder without releases also ends here, since
    // 0 equals 0, and so leaves no entry.
    if (release.number == highest)
        return true;
    // Raised in memory before the write, so the floor holds even if the write fails.
    highest_[std::string(folder)][release.app] = release.number;
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [f, apps] : highest_)
        for (const auto& [app, number] : apps)
            out[f][app] = number;
    // A floor that cannot be kept still holds for this run; the next launch may accept older content again.
    if (std::string why; !engine::WriteFileAtomic(file_, out.dump() + "\n", &why))
        engine::Log::Error("HotUpdateAndDownload>>> cannot record the content release in " + file_ + ": " + why);
    return true;
}

} // namespace resident
