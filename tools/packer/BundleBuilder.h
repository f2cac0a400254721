#pragma once
// Builds the asset bundles of one folder and the folder's manifest bundle from a JSON description:
//
//   {"folder": "mainapp",
//    "bundles": [
//      {"name": "comm.bndl", "files": [{"path": "art/bg.png", "type": "texture"}]},
//      {"name": "page.bndl", "dependencies": ["comm.bndl"],
//       "files": [{"path": "pages/NextPage.json", "type": "template", "name": "NextPage"},
//                 {"path": "sounds/click.wav", "type": "audio"}]}]}
//
// Types: texture, spritesheet, audio, text, bytes, template, font. An entry's name defaults to its file name
// up to the first "." (art/icons.sheet.json is "icons", the sheet of the texture art/icons.png). "folder"
// defaults to the name of the output directory. Every file is decoded while building, so a bundle that
// builds also loads.
#include "engine/bundle/BundleFile.h"
#include "tools/packer/Progress.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace packer {

struct FilePlan {
    std::filesystem::path path;
    engine::EntryType type;
    std::string name;
};

struct BundlePlan {
    std::string name;
    std::vector<FilePlan> files;
    std::vector<std::string> dependencies;
};

struct FolderPlan {
    std::string folder; // empty: the output directory's name
    std::vector<BundlePlan> bundles;
};

// Relative file paths are taken from sourceDir. nullopt, with *error set, for a malformed description.
std::optional<FolderPlan> ParseDescription(std::string_view json, const std::filesystem::path& sourceDir,
                                           std::string* error);

struct BuildResult {
    bool ok = false;
    std::string error;
    std::vector<std::filesystem::path> written; // the bundles, then the manifest bundle
};

// Writes outDir/<bundle> for every bundle and outDir/<folder> for the manifest bundle. Nothing is written
// when a file is missing or does not decode, or the dependencies are not a set of bundles without cycles.
BuildResult BuildBundles(const FolderPlan& plan, const std::filesystem::path& outDir, const Progress& progress = {});

} // namespace packer
