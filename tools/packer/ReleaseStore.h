#pragma once
// What a published tree keeps beside its version folders so that republishing one is safe:
//
//   objects/<ab>/<md5>                                    every file's and pack's bytes, by digest, written once
//                                                         (tools/store/ObjectStore.h)
//   releases/<platform>/<channel>/<version>/<N>.release  release N of a version folder: the digests it lists,
//                                                         one a line
//
// Each publish that changes a version folder makes its next release, one above the last; signed version files
// and pack metadata carry that number (runtime/hotupdate/ContentSignature.h). Prune keeps the objects of the
// last K releases of every folder, so an address those releases list answers as it did for as long as devices
// may still be installing them.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace packer {

inline constexpr const char* kReleasesFolder = "releases";

// The folder's releases below the tree (folder: "android/production/12"), lowest first.
std::vector<std::uint32_t> Releases(const std::filesystem::path& tree, const std::string& folder);
std::uint32_t LastRelease(const std::filesystem::path& tree, const std::string& folder);
// The digests release lists; empty when it is not recorded.
std::set<std::string> ReleaseObjects(const std::filesystem::path& tree, const std::string& folder,
                                     std::uint32_t release);

void WriteRelease(const std::filesystem::path& tree, const std::string& folder, std::uint32_t release,
                  const std::set<std::string>& digests);

struct PruneResult {
    std::size_t releasesRemoved = 0;
    std::size_t objectsRemoved = 0;
    std::uintmax_t bytesRemoved = 0;
    std::size_t objectsKept = 0;
};

// Removes every folder's records but its last keep releases (keep >= 1), then every object none of the kept
// records lists. dryRun: counts, removes nothing.
PruneResult Prune(const std::filesystem::path& tree, std::uint32_t keep, bool dryRun = false);

} // namespace packer
