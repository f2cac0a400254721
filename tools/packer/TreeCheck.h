#pragma once
// Checks a published content server tree the way devices will read it: in every version folder
// (<tree>/<platform>/<channel>/<version>/), every file each version file lists is there with the digest it
// lists, every pack matches its "md5|size" metadata file and has one; and every detached signature
// (<file>.sig) verifies under the key, when a key is given (a game-logic module or metadata image without
// one is then a problem too).
#include "engine/hotcode/Signature.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace packer {

struct TreeReport {
    std::size_t versionFiles = 0;
    std::size_t files = 0; // listed files checked
    std::size_t packs = 0;
    std::size_t signatures = 0;        // verified
    std::vector<std::string> problems; // one line each, naming the file; empty: the tree is sound
};

TreeReport CheckTree(const std::filesystem::path& tree, const std::optional<engine::PublicKey>& key);

} // namespace packer
