#pragma once
// Asset bundle folders for tests, built by the packer library the way studios build them.
//
//   BuildBundles(streamingAssets, "mainapp", {{"comm.bndl"}, {"page.bndl", {"comm.bndl"}}});
//   // streamingAssets/mainapp/comm.bndl, page.bndl and the manifest bundle streamingAssets/mainapp/mainapp
#include "engine/bundle/BundleFile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct BundleFileSpec {
    std::string path; // the source file's name
    engine::EntryType type;
    std::vector<uint8_t> bytes;
    std::string name; // the entry's name
};

struct BundleSpec {
    std::string name;
    std::vector<std::string> dependencies = {};
    std::vector<BundleFileSpec> files = {};
};

// The text every built bundle holds besides its files: an entry named "marker" whose text is the bundle's name
// followed by the tag.
inline constexpr const char* kMarkerEntry = "marker";

// Builds the bundles of the folder (a relative path such as "mainapp" or "a/b") and its manifest bundle into
// root/folder. Fails the running test when the packer refuses.
void BuildBundles(const std::filesystem::path& root, const std::string& folder, const std::vector<BundleSpec>& bundles,
                  const std::string& tag = "");

} // namespace testing_support
