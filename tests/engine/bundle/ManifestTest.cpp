/*
 * Checks how a manifest turns direct dependencies into a load order, which inputs it refuses, and
 * that it survives both its JSON form and storage inside a bundle. Build works from pairs of a
 * bundle name and its direct dependencies, Parse from the JSON text; both give a false result for
 * input they refuse.
 */
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "tests/common/MediaFixtures.h"

#include <gtest/gtest.h>

using namespace engine;
using Names = std::vector<std::string>;

namespace {

TEST(ManifestTest, AllDependenciesComeBeforeTheBundlesThatNeedThem) {
    // page -> (menu, comm); menu -> (font, comm); font -> base; comm -> base
    auto manifest = AssetBundleManifest::Build({{"page.bndl", {"menu.bndl", "comm.bndl"}},
                                                {"menu.bndl", {"font.bndl", "comm.bndl"}},
                                                {"font.bndl", {"base.bndl"}},
                                                {"comm.bndl", {"base.bndl"}},
                                                {"base.bndl", {}}});
    ASSERT_TRUE(manifest);
    // The order is depth first, each bundle after its own dependencies: page enters menu, menu
    // enters font, font enters base, which gives base, font, then comm, then menu. The later paths
    // to base and comm add nothing, since both are listed already, and page itself is left out.
    EXPECT_EQ(manifest->GetAllDependencies("page.bndl"), (Names{"base.bndl", "font.bndl", "comm.bndl", "menu.bndl"}));
    EXPECT_EQ(manifest->GetDirectDependencies("page.bndl"), (Names{"menu.bndl", "comm.bndl"}));
    EXPECT_EQ(manifest->GetAllDependencies("comm.bndl"), (Names{"base.bndl"}));
    EXPECT_TRUE(manifest->GetAllDependencies("base.bndl").empty());
    // An unknown name gives the same empty list as a bundle without dependencies, so the result
    // can't tell the two apart.
    EXPECT_TRUE(manifest->GetAllDependencies("unknown.bndl").empty());
    EXPECT_EQ(manifest->GetAllAssetBundles(), (Names{"page.bndl", "menu.bndl", "font.bndl", "comm.bndl", "base.bndl"}));
}

TEST(ManifestTest, RefusesCyclesUnknownBundlesAndRepeats) {
    using D = AssetBundleManifest::DirectDependencies;
    // None of these has a usable load order: a cycle has no bundle to start with, "ghost" is never
    // declared, and a name declared twice would have two dependency lists.
    const std::pair<const char*, D> cases[] = {
        {"cycle", {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}},
        {"itself", {{"a", {"a"}}}},
        {"unknown", {{"a", {"ghost"}}}},
        {"twice", {{"a", {}}, {"a", {}}}},
    };
    for (auto& [label, deps] : cases) {
        std::string error;
        EXPECT_FALSE(AssetBundleManifest::Build(deps, &error)) << label;
        EXPECT_FALSE(error.empty()) << label;
    }
}

TEST(ManifestTest, TheJsonFormRoundTripsAndNothingElseParses) {
    auto manifest = AssetBundleManifest::Build({{"a.bndl", {"b.bndl"}}, {"b.bndl", {"c.bndl"}}, {"c.bndl", {}}});
    auto back = AssetBundleManifest::Parse(manifest->ToJson());
    ASSERT_TRUE(back);
    // The full list must come back in load order too, c before b, not just as the same set.
    EXPECT_EQ(back->GetAllDependencies("a.bndl"), (Names{"c.bndl", "b.bndl"}));
    EXPECT_EQ(back->GetDirectDependencies("a.bndl"), (Names{"b.bndl"}));

    // These go from no JSON at all to entries that are nearly right: a missing dependency list, a
    // number in place of a name, and the same bundle recorded twice.
    const char* malformed[] = {
        "",
        "[]",
        "{}",
        R"({"bundles": {}})",
        R"({"bundles": [1]})",
        R"({"bundles": [{"name": "a"}]})",
        R"({"bundles": [{"name": "a", "dependencies": [1], "allDependencies": []}]})",
        R"({"bundles": [{"name": "a", "dependencies": [], "allDependencies": []},
                        {"name": "a", "dependencies": [], "allDependencies": []}]})",
    };
    for (auto* text : malformed)
        EXPECT_FALSE(AssetBundleManifest::Parse(text)) << text;
}

TEST(ManifestTest, AManifestBundleHoldsTheRecord) {
    auto manifest = AssetBundleManifest::Build({{"comm.bndl", {}}, {"page.bndl", {"comm.bndl"}}});
    BundleWriter w;
    // The entry is stored and loaded under the same constant, and its payload is the manifest's
    // JSON text.
    w.Add(EntryType::Manifest, std::string(kManifestEntryName), testing_support::Bytes(manifest->ToJson()));
    auto bundle = AssetBundle::LoadFromMemory(w.Write());
    ASSERT_TRUE(bundle);
    auto loaded = bundle->LoadAsset<AssetBundleManifest>(kManifestEntryName);
    ASSERT_TRUE(loaded);
    bundle->Unload(false); // the record outlives its bundle
    EXPECT_EQ(loaded->GetAllDependencies("page.bndl"), (Names{"comm.bndl"}));
}

} // namespace
