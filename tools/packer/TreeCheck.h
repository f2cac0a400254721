#pragma once
// Checks a published content server tree the way devices will read it: in every version folder
// (<tree>/<platform>/<channel>/<version>/), every file each version file lists is there with the digest it
// lists, every pack matches its "md5|size" metadata file and has one; every object of the store
// (objects/<ab>/<md5>) has the digest it is named by, and every listed file and pack is in the store when the
// tree has one.
//
// With a content key, every version file and pack metadata file must have a signature (<file>.sig) that
// verifies under it for its path, and the signatures of one folder must carry that folder's last release
// (ReleaseStore.h). With a module key, every game-logic module and metadata image (*.dll.bytes) must have a
// signature that verifies under it and names its role (the module, or the image's library), and the release
// signatures of one folder must name one app.
#include "engine/hotcode/Signature.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace packer {

struct TreeKeys {
    std::optional<engine::PublicKey> content; // none: content signatures are not checked
    std::optional<engine::PublicKey> module;  // none: code signatures are not checked
};

struct TreeProblem {
    std::string file; // relative to the tree
    std::string what; // "does not have the digest mainapp.txt lists"
};

struct TreeReport {
    std::size_t versionFiles = 0;
    std::size_t files = 0; // listed files checked
    std::size_t packs = 0;
    std::size_t objects = 0;
    std::size_t signatures = 0;        // verified
    std::vector<TreeProblem> problems; // empty: the tree is sound
};

TreeReport CheckTree(const std::filesystem::path& tree, const TreeKeys& keys);

} // namespace packer
