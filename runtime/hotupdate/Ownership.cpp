/*
 * Decides from a path's text alone, without looking at the disk, what an app may write below P.
 * Both path checks go by the first folder: AppOwnsPath grants an app its own two folders and asks
 * IsKeptFrom only about the shared code folder, while IsKeptFrom also serves alone for packs
 * unpacked into a named folder. Names are compared as plain text, so paths must arrive normalised:
 * "./bytes/x" would count as folder ".".
 */
#include "runtime/hotupdate/Ownership.h"

#include "engine/sdk/AnalyticsClient.h"
#include "engine/sdk/CrashReporter.h"
#include "engine/sdk/RemoteConfigClient.h"
#include "runtime/config/ModuleFiles.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/hotupdate/SafePath.h"

#include <string>

namespace resident {
namespace {

constexpr std::string_view kCodeFolder = "bytes";
constexpr std::string_view kRawSuffix = "raw";

// The main app's module, the metadata images and their signatures.
bool IsMainAppCode(std::string_view file) {
    // A signature is judged as the file it signs, so replacing only the ".sig" is kept from
    // sub-apps too.
    const std::string_view name = file.ends_with(".sig") ? file.substr(0, file.size() - 4) : file;
    if (name == ModuleFiles::kModuleFile)
        return true;
    for (const auto& library : ModuleFiles::metadataLibraries)
        if (name == library + ".bytes")
            return true;
    return false;
}

// "room1/a.bndl" gives "room1"; a path without a slash gives an empty view, which the callers take
// as a file directly in P.
std::string_view FirstFolder(std::string_view path) {
    const auto slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// The folders of P the runtime's services keep their files in.
bool IsServiceFolder(std::string_view folder) {
    for (const std::string_view file : {engine::AnalyticsClient::EventsFile, engine::CrashReporter::ReportsFile,
                                        engine::RemoteConfigClient::StateFile})
        if (folder == FirstFolder(file))
            return true;
    return folder == "sdk" || folder == kStagingFolder || folder == kPreviousFolder || folder == kBootFolder;
}

// The length test stops prefix and suffix from overlapping: for app "ra", folder "raw" starts with
// "ra" and ends with "raw", but 3 is not 5.
bool IsRawFolderOf(std::string_view folder, std::string_view app) {
    return folder.size() == app.size() + kRawSuffix.size() && folder.starts_with(app) && folder.ends_with(kRawSuffix);
}

} // namespace

bool IsKeptFrom(std::string_view app, std::string_view path) {
    const std::string_view folder = FirstFolder(path);
    if (folder.empty() || IsServiceFolder(folder))
        return true;
    if (app == HotUpdateAndDownload::MAINAPP)
        return false;
    if (folder == HotUpdateAndDownload::MAINAPP || IsRawFolderOf(folder, HotUpdateAndDownload::MAINAPP))
        return true;
    // A non-empty first folder proves there is a slash, so size() + 1 is within the path.
    const std::string_view rest = path.substr(folder.size() + 1);
    return folder == kCodeFolder && rest.find('/') == std::string_view::npos && IsMainAppCode(rest);
}

bool AppOwnsPath(std::string_view app, std::string_view path) {
    const std::string_view folder = FirstFolder(path);
    if (folder.empty())
        return false; // a file directly in P is the runtime's
    if (folder == app || IsRawFolderOf(folder, app))
        return true;
    return folder == kCodeFolder && !IsKeptFrom(app, path);
}

// AppOwnsPath grants any folder equal to the app's name, so an app called "bytes" would own all
// code there. The comparison is case-sensitive.
bool IsSafeAppName(std::string_view app) {
    return IsSafeName(app) && app != kCodeFolder && app != kStagingFolder && app != kPreviousFolder &&
           app != kBootFolder && app != std::string(HotUpdateAndDownload::MAINAPP) + std::string(kRawSuffix);
}

} // namespace resident
