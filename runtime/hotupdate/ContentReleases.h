#pragma once
// The highest signed content release this device has accepted, per version folder and app, kept in
// P/content.releases (JSON: {"android/production/12/": {"mainapp": 5}}). A signed version file or pack
// metadata of a lower release is refused: it is an earlier state of the folder served again, by a stale
// server or by someone in its place. A plain signature (release 0) is refused once any release of its folder
// has been accepted.
//
//   resident::ContentReleases releases(dataDir);
//   std::string error;
//   if (!releases.Accept("android/production/12/", release, &error)) Refuse(error);
#include "runtime/hotupdate/ContentSignature.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace resident {

class ContentReleases {
public:
    static constexpr const char* kFileName = "content.releases";

    // Reads P/content.releases; a missing file is no release yet, a damaged one is reset with an error line.
    explicit ContentReleases(const std::string& dataDir);

    // Whether release may be used in folder (no older than what was accepted there); records it when it is
    // higher. False with *error ("<file>: release R is older than release F, which this device has accepted:
    // refused"), where file names what was signed.
    bool Accept(std::string_view folder, const ContentRelease& release, std::string_view file, std::string* error);

    std::uint32_t Highest(std::string_view folder, std::string_view app) const;

private:
    std::string file_;
    std::map<std::string, std::map<std::string, std::uint32_t>, std::less<>> highest_; // folder, app
};

} // namespace resident
