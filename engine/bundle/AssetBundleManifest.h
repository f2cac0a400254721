#pragma once
// The dependency record of one folder's bundles: for every bundle, the bundles it names itself (direct) and
// every bundle it needs, directly or not (all), by file name within the folder. The folder's manifest bundle
// (the bundle named after the folder, inside it) holds it as its one Manifest entry, kManifestEntryName.
//
//   auto manifest = engine::AssetBundleManifest::Build({{"page.bndl", {"comm.bndl"}}, {"comm.bndl", {}}});
//   manifest->GetAllDependencies("page.bndl");   // {"comm.bndl"}
#include "engine/media/AssetObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

inline constexpr std::string_view kManifestEntryName = "AssetBundleManifest";

class AssetBundleManifest final : public AssetObject {
public:
    struct Record {
        std::string bundle;
        std::vector<std::string> direct;
        std::vector<std::string> all; // every dependency before the bundles that need it
    };
    using DirectDependencies = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // The record of bundles given with their direct dependencies. nullptr, with *error set, when a bundle is
    // named twice, a dependency is no bundle of the list, or the dependencies form a cycle.
    static std::shared_ptr<AssetBundleManifest> Build(const DirectDependencies& bundles, std::string* error = nullptr);
    // The record from its JSON form (ToJson); nullptr, with *error set, for anything else.
    static std::shared_ptr<AssetBundleManifest> Parse(std::string_view json, std::string* error = nullptr);
    std::string ToJson() const;

    // Every bundle, in the record's order.
    std::vector<std::string> GetAllAssetBundles() const;
    // Empty for a bundle the record does not know.
    std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;

protected:
    void Release() override { records_.clear(); }

private:
    explicit AssetBundleManifest(std::vector<Record> records) : records_(std::move(records)) {}
    const Record* Find(std::string_view bundle) const;
    std::vector<Record> records_;
};

} // namespace engine
