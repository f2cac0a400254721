/*
 * Inspects a data directory on disk and describes each problem as a line of text, so an empty list
 * means nothing was found. DataDirFaults treats the .txt files at the top as version files, has
 * each one's entries compared by digest, then examines the preferences and the key-value store.
 * InstallLeftovers is a separate check, for remains of an install. Everything is only read, so the
 * state a launch left stays as it was.
 */
#include "tests/soak/InstalledFiles.h"

#include "engine/io/Files.h"
#include "engine/io/Prefs.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace soak {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyValueStoreFile = "data.db";

// "ok", or what the store's integrity check (or its opening) said.
std::string KeyValueStoreCheck(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string result;
    // Even a failed open normally leaves a handle, which is needed for the error message and must
    // still be closed at the end.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        result = std::string("does not open: ") + sqlite3_errmsg(db);
    } else {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK)
            result = std::string("cannot be checked: ") + sqlite3_errmsg(db);
        // A sound store gives the single row "ok", while problems come as rows that are joined. If
        // no row arrives, the result stays empty, which the caller also counts as a fault.
        while (check && sqlite3_step(check) == SQLITE_ROW)
            result += reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return result;
}

} // namespace

std::vector<std::string> InstallLeftovers(const fs::path& dataDir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dataDir, ec)) {
        const std::string path = entry.path().lexically_relative(dataDir).generic_string();
        // The staging folder itself is reported, and so are files below it, but folders inside it
        // are not, as the files already show what remains.
        if (path == resident::kStagingFolder || path.ends_with(resident::kPendingSuffix) ||
            (path.starts_with(std::string(resident::kStagingFolder) + "/") && !entry.is_directory(ec)))
            found.push_back(path);
    }
    return found;
}

std::vector<std::string> FilesDifferingFromVersionFile(const fs::path& dataDir, const std::string& app) {
    std::vector<std::string> differing;
    const auto installed = resident::ReadInstalledList((dataDir / (app + ".txt")).string());
    for (const auto& [path, digest] : installed) {
        const auto file = dataDir / path;
        if (!fs::is_regular_file(file)) {
            // DataDirFaults recognises a missing file by this ending, so the wording must change
            // in both places together.
            differing.push_back(std::string(path) + ": missing");
            continue;
        }
        const std::string found = resident::Util::md5file(file.string());
        if (found != digest)
            differing.push_back(std::string(path) + ": " + found + " instead of " + std::string(digest));
    }
    return differing;
}

std::vector<std::string> DataDirFaults(const fs::path& dataDir) {
    std::vector<std::string> faults;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dataDir, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".txt")
            continue;
        const std::string app = entry.path().stem().string();
        for (auto& differing : FilesDifferingFromVersionFile(dataDir, app)) {
            // A sub-app installed from its bundle pack alone gets its other files with its next update.
            const bool outsideBundlePack = !differing.starts_with(app + "/") && differing.ends_with(": missing");
            if (app != resident::HotUpdateAndDownload::MAINAPP && outsideBundlePack)
                continue;
            faults.push_back(app + ": " + differing);
        }
    }
    // With exceptions turned off, bad text gives a discarded value, which is not an object. An
    // absent preferences file is read as "" and so is reported the same way.
    const auto prefs =
        nlohmann::json::parse(engine::ReadFile(dataDir / engine::Prefs::PrefsFileName).value_or(""), nullptr, false);
    if (!prefs.is_object())
        faults.push_back(std::string(engine::Prefs::PrefsFileName) + " does not parse");
    if (!fs::exists(dataDir / kKeyValueStoreFile))
        faults.push_back(std::string(kKeyValueStoreFile) + " is missing");
    else if (const auto check = KeyValueStoreCheck(dataDir / kKeyValueStoreFile); check != "ok")
        faults.push_back(std::string(kKeyValueStoreFile) + ": " + check);
    return faults;
}

} // namespace soak
