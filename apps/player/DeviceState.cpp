/*
 * Gathers what a data folder records about installed apps, installs, kept versions and starts into
 * one JSON object, then prints that object as JSON or as lines of text. Collect does the reading
 * and PrintText works from the object alone, so both outputs come from the same facts. The two are
 * tied by key names and by null standing for an absent record, so a key changed in Collect has to
 * change in PrintText too.
 */
#include "apps/player/DeviceState.h"

#include "engine/io/Files.h"
#include "runtime/hotupdate/BootHealth.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/launch/LoadDll.h"
#include "runtime/platform/Util.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace player {
namespace {

namespace fs = std::filesystem;
using resident::BootHealth;
using Json = nlohmann::ordered_json;

// The apps with an installed version file, by name.
std::vector<std::string> InstalledApps(const std::string& dataDir) {
    std::vector<std::string> apps;
    // With an error code, a folder that cannot be opened gives an iterator already at its end
    // instead of an exception, so the list comes back empty.
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dataDir, ec)) {
        // The last four characters are the suffix: "demo.txt" becomes the app "demo". A text file
        // whose stem IsSafeAppName refuses is not listed.
        const auto name = item.path().filename().string();
        if (item.is_regular_file(ec) && name.ends_with(".txt") &&
            resident::IsSafeAppName(name.substr(0, name.size() - 4)))
            apps.push_back(name.substr(0, name.size() - 4));
    }
    // Directory order is unspecified; sorting keeps the output the same from one run to the next.
    std::sort(apps.begin(), apps.end());
    return apps;
}

// Takes the name of each entry without looking at its type, sorted; a folder that cannot be opened
// gives an empty list.
std::vector<std::string> FoldersIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Json Collect(const std::string& dataDir) {
    // The ordered JSON type keeps keys as inserted, so the order of the assignments below is the
    // order in the printed object.
    Json state;
    state["data"] = dataDir;
    // Set before the loop so that a folder without apps shows [] and not null; "kept" and
    // "failedReleases" start the same way.
    state["apps"] = Json::array();
    for (const auto& app : InstalledApps(dataDir)) {
        const std::string file = dataDir + "/" + app + ".txt";
        state["apps"].push_back({{"name", app},
                                 {"version", resident::Util::md5fileOrEmpty(file)},
                                 {"files", resident::ReadInstalledList(file).size()}});
    }
    // The "0" put in front lets an empty file read as 0 where stoul would throw. It does not
    // change a number: "17" becomes "017", which stoul reads in base 10 as 17. Without a file the
    // value is null.
    const auto release = engine::ReadFile(dataDir + "/" + resident::LoadDll::kReleaseFile);
    state["moduleRelease"] = release ? Json(std::stoul("0" + *release)) : Json(nullptr);
    state["installsUnderWay"] = resident::AppsWithJournal(dataDir);
    state["staging"] = FoldersIn(fs::path(dataDir) / resident::kStagingFolder);
    state["kept"] = Json::array();
    // A folder name alone is not enough: an app is listed only when Kept() confirms its earlier
    // version.
    for (const auto& app : FoldersIn(fs::path(dataDir) / resident::kPreviousFolder))
        if (const resident::PreviousVersion previous{dataDir, app}; previous.Kept())
            state["kept"].push_back(
                {{"app", app}, {"version", resident::Util::md5fileOrEmpty(previous.VersionFile())}});
    if (const auto start = BootHealth::ReadRecord(dataDir))
        state["lastStart"] = {{"version", start->version},
                              {"release", start->release},
                              {"state", BootHealth::StateName(start->state)},
                              {"unconfirmedStarts", start->starts},
                              {"cause", start->cause}};
    else
        state["lastStart"] = nullptr;
    state["failedReleases"] = Json::array();
    for (const auto& failed : BootHealth::FailedReleases(dataDir))
        state["failedReleases"].push_back({{"version", failed.version}, {"release", failed.release}});
    if (const auto rollback = BootHealth::LastRollback(dataDir))
        state["lastRollback"] = {{"release", rollback->release},
                                 {"version", rollback->version},
                                 {"cause", rollback->cause},
                                 {"to", rollback->builtIn ? "built-in content" : "earlier version"},
                                 {"report", rollback->report}};
    else
        state["lastRollback"] = nullptr;
    return state;
}

// Joins an array of strings for one line of text: ["a", "b"] gives "a, b", and an empty array
// gives "none".
std::string Names(const Json& list) {
    std::string text;
    for (const auto& name : list)
        text += (text.empty() ? "" : ", ") + name.get<std::string>();
    return text.empty() ? "none" : text;
}

// Each key read here must have been set by Collect, with null where there is no record: operator[]
// on a const object does not add a missing key, and reading one is undefined.
void PrintText(const Json& state) {
    std::printf("data folder: %s\n", state["data"].get<std::string>().c_str());
    // The strings made by get() live until the end of the whole printf statement, so their c_str()
    // pointers hold for the call.
    for (const auto& app : state["apps"])
        std::printf("app %s: version %s, %zu files\n", app["name"].get<std::string>().c_str(),
                    app["version"].get<std::string>().c_str(), app["files"].get<std::size_t>());
    std::printf("module release: %s\n",
                state["moduleRelease"].is_null() ? "none recorded" : state["moduleRelease"].dump().c_str());
    std::printf("install under way: %s\n", Names(state["installsUnderWay"]).c_str());
    std::printf("staging: %s\n", Names(state["staging"]).c_str());
    std::string kept;
    for (const auto& previous : state["kept"])
        kept += (kept.empty() ? "" : ", ") + previous["app"].get<std::string>() + " (version " +
                previous["version"].get<std::string>() + ")";
    std::printf("kept earlier version: %s\n", kept.empty() ? "none" : kept.c_str());
    if (const auto& start = state["lastStart"]; !start.is_null())
        std::printf("last start: release %s, %s, %s unconfirmed in a row%s%s\n", start["release"].dump().c_str(),
                    start["state"].get<std::string>().c_str(), start["unconfirmedStarts"].dump().c_str(),
                    start["cause"].get<std::string>().empty() ? "" : ": ", start["cause"].get<std::string>().c_str());
    else
        std::printf("last start: none recorded\n");
    std::string failed;
    for (const auto& release : state["failedReleases"])
        failed += (failed.empty() ? "" : ", ") + std::string("release ") + release["release"].dump() + " (version " +
                  release["version"].get<std::string>() + ")";
    std::printf("failed releases: %s\n", failed.empty() ? "none" : failed.c_str());
    // Only the first line of the report is printed, to keep the rollback on one line; the JSON
    // output has all of it. Without a line break, find gives npos and substr returns the whole
    // report.
    if (const auto& rollback = state["lastRollback"]; !rollback.is_null()) {
        const std::string report = rollback["report"].get<std::string>();
        std::printf("last rollback: release %s, cause %s, to the %s: %s\n", rollback["release"].dump().c_str(),
                    rollback["cause"].get<std::string>().c_str(), rollback["to"].get<std::string>().c_str(),
                    report.substr(0, report.find('\n')).c_str());
    } else {
        std::printf("last rollback: none\n");
    }
}

} // namespace

// The state is complete before anything is printed. The result is 0 for an empty folder too, since
// missing records are shown as such and not treated as a failure.
int PrintDeviceState(const std::string& dataDir, bool json) {
    const Json state = Collect(dataDir);
    if (json)
        std::printf("%s\n", state.dump(2).c_str());
    else
        PrintText(state);
    return 0;
}

} // namespace player
