/*
 * Runs the AssetBundleManager on bundle files that the tests write with BuildBundles, and checks
 * its answers, the bundles it keeps and its log. A folder's manifest bundle, named like the
 * folder, tells the manager which dependencies to load before a bundle. Requests go in through
 * LoadAsset and need engine frames to finish, so the tests step the engine and then look at
 * GetAssetBundle and GetDependBundles. The log lines serve as a trace of the order of loads and
 * the slots in use, so rewording a message in the manager breaks these tests.
 */
#include "runtime/assets/AssetBundleManager.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "runtime/Components.h"
#include "tests/common/BundleFixtures.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"

#include <algorithm>

using namespace resident;
using testing_support::BuildBundles;
using testing_support::BundleSpec;
namespace fs = std::filesystem;

namespace {

class AssetBundleManagerTest : public testing_support::EngineTest {
protected:
    fs::path streaming() const { return packageDir() / "StreamingAssets"; }
    // The first call creates the manager, so a test that has to see it absent must ask IsInited()
    // before using this.
    AssetBundleManager* abm() { return AssetBundleManager::Instance(); }

    // The text the test fixtures put in every bundle: its name and the tag of its build.
    static std::string Marker(const std::shared_ptr<engine::AssetBundle>& bundle) {
        // A null bundle or a missing entry gives an empty text, so a failed load shows up as a
        // mismatch instead of a crash.
        auto text = bundle ? bundle->LoadAsset<engine::TextAsset>(testing_support::kMarkerEntry) : nullptr;
        return text ? text->text() : "";
    }
    // Loads and runs frames until answered; the bundle, or null after a failure.
    std::shared_ptr<engine::AssetBundle> Load(const std::string& path) {
        // Both callbacks set this flag, as a null bundle alone could not tell a failure from a
        // load still running. A bundle that is already loaded answers inside LoadAsset, and then
        // the flag is set before the first frame.
        bool answered = false;
        std::shared_ptr<engine::AssetBundle> loaded;
        abm()->LoadAsset(
            path,
            [&](const std::shared_ptr<engine::AssetBundle>& b) {
                loaded = b;
                answered = true;
            },
            [&] { answered = true; });
        EXPECT_TRUE(eng().RunUntil([&] { return answered; }, 100)) << path;
        return loaded;
    }
    // Returns what follows the prefix in each matching line, in the order logged, over the whole
    // test so far. A line that ends in "CurrentCount :1" gives "1". Earlier steps of a test
    // therefore still count in later checks.
    std::vector<std::string> Lines(engine::LogType type, const std::string& prefix) const {
        std::vector<std::string> found;
        for (auto& line : log_.Messages(type))
            if (line.starts_with(prefix))
                found.push_back(line.substr(prefix.size()));
        return found;
    }
    std::vector<std::string> Infos(const std::string& prefix) const { return Lines(engine::LogType::Log, prefix); }
    std::vector<std::string> Warnings(const std::string& prefix) const {
        return Lines(engine::LogType::Warning, prefix);
    }
};

TEST_F(AssetBundleManagerTest, ManifestPathsFollowTheFolderOfTheBundle) {
    for (auto [bundle, manifest] : {std::pair{"mainapp/comm.bndl", "mainapp/mainapp"},
                                    {"a//b/c.bndl", "a/b/b"},
                                    {"a/b/c/d.bndl", "a/b/c/c"},
                                    {"comm.bndl", "StreamingAssets"},
                                    {"/comm.bndl", "StreamingAssets"}})
        EXPECT_EQ(AssetBundleManager::GetManifestUrlByBundleUrl(bundle), manifest) << bundle;
}

TEST_F(AssetBundleManagerTest, OneManagerOnAKeptObjectAndASecondOneRemovesItself) {
    EXPECT_FALSE(AssetBundleManager::IsInited());
    AssetBundleManager* first = abm();
    EXPECT_TRUE(AssetBundleManager::IsInited());
    EXPECT_EQ(first->gameObject().name(), "[AssetBundleManager]");
    EXPECT_TRUE(first->gameObject().persistent());

    // The Ref turns null once its object is destroyed, which a plain pointer could not show. The
    // second manager takes its whole object with it, not just the component.
    engine::Ref<engine::SceneObject> other = engine::SceneObject::Create("Other");
    other->AddComponent<AssetBundleManager>();
    eng().RunFrame();
    EXPECT_FALSE(other);
    EXPECT_EQ(abm(), first);
}

TEST_F(AssetBundleManagerTest, TemplatesNameTheManagerAndItsLoadingCountIsClamped) {
    RegisterComponents(eng().Components());
    // The setting is held between 1 and 20: 0 and -3 become 1, since a limit below one would let
    // no load start, and 21 becomes 20.
    for (auto [setting, clamped] : {std::pair{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {12, 12}, {20, 20}, {21, 20}}) {
        auto t = engine::Template::Parse(R"({"name": "M", "components": [{"type": "AssetBundleManager",
            "maxLoadingCount": )" + std::to_string(setting) +
                                         "}]}");
        ASSERT_TRUE(t);
        auto* manager = t->Instantiate()->GetComponent<AssetBundleManager>();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->maxLoadingCount, clamped) << setting;
        // The template calls the object "M"; the manager renames it.
        EXPECT_EQ(manager->gameObject().name(), "[AssetBundleManager]");
        // Destroyed at once because there can be only one manager: left alive, this one would make
        // the manager of the next round remove itself.
        engine::Object::DestroyImmediate(&manager->gameObject());
    }
}

TEST_F(AssetBundleManagerTest, APathWithCapitalsNamesTheSameBundleAndALoadedOneAnswersInsideTheCall) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}});
    auto bundle = Load("MainApp/Comm.bndl");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(Marker(bundle), "comm.bndl");
    EXPECT_EQ(abm()->GetAssetBundle("mainapp/comm.bndl"), bundle);
    // The path is logged in lower case, the form under which the bundle is kept and found,
    // whatever capitals the request had.
    EXPECT_EQ(Infos("AssetBundleManager>>> 加载成功:"), std::vector<std::string>{"mainapp/comm.bndl"});

    std::shared_ptr<engine::AssetBundle> again;
    abm()->LoadAsset("mainapp/COMM.bndl", [&](const auto& b) { again = b; });
    EXPECT_EQ(again, bundle); // before LoadAsset returned
}

TEST_F(AssetBundleManagerTest, RequestsMadeDuringALoadShareItAndAreAnsweredNewestFirst) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}});
    std::vector<int> order;
    std::vector<std::shared_ptr<engine::AssetBundle>> got;
    // The answers come in later frames, when the loop is over, so each callback holds its own copy
    // of i.
    for (int i = 1; i <= 3; ++i)
        abm()->LoadAsset("mainapp/comm.bndl", [&, i](const auto& b) {
            order.push_back(i);
            got.push_back(b);
        });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(eng().RunUntil([&] { return order.size() == 3; }, 10));
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(got[0], got[2]);
    EXPECT_EQ(Infos("AssetBundleManager>>> 加载成功:").size(), 1u);
    // Three requests take a single slot: the count goes up to 1 once and back to 0 when the shared
    // load ends.
    EXPECT_EQ(Infos("AssetBundleManager>>>>> Load CurrentCount :"), (std::vector<std::string>{"1", "0"}));
}

TEST_F(AssetBundleManagerTest, DependenciesLoadFirstOnePerFrameAndStayWhenTheBundleIsReleased) {
    // The chain is top, mid, base: top names only mid, so base must be found through mid's own
    // dependency.
    BuildBundles(streaming(), "mainapp", {{"base.bndl"}, {"mid.bndl", {"base.bndl"}}, {"top.bndl", {"mid.bndl"}}});
    bool loaded = false;
    abm()->LoadAsset("mainapp/top.bndl", [&](const auto&) { loaded = true; });
    // The manifest lists every dependency, deepest first; the first is read at once, the next a frame later.
    EXPECT_TRUE(abm()->GetAssetBundle("mainapp/base.bndl"));
    EXPECT_FALSE(abm()->GetAssetBundle("mainapp/mid.bndl"));
    eng().RunFrame();
    EXPECT_TRUE(abm()->GetAssetBundle("mainapp/mid.bndl"));
    // With both dependencies in, the bundle itself still needs a further frame.
    EXPECT_FALSE(loaded);
    ASSERT_TRUE(eng().RunUntil([&] { return loaded; }, 10));
    EXPECT_EQ(Infos("AssetBundleManager>>> 加载依赖:"),
              (std::vector<std::string>{"mainapp/base.bndl", "mainapp/mid.bndl"}));
    EXPECT_EQ(Infos("AssetBundleManager>>> 加载依赖成功:"),
              (std::vector<std::string>{"mainapp/base.bndl", "mainapp/mid.bndl"}));
    EXPECT_EQ(Infos("AssetBundleManager>>>>> 加载Manifest成功 :"), std::vector<std::string>{"mainapp/mainapp"});
    // The list takes in indirect dependencies and gives full paths, although the bundles are named
    // in the manifest without their folder.
    EXPECT_EQ(abm()->GetDependBundles("MainApp/Top.bndl"),
              (std::vector<std::string>{"mainapp/base.bndl", "mainapp/mid.bndl"}));
    EXPECT_TRUE(abm()->GetDependBundles("mainapp/base.bndl").empty());
    EXPECT_FALSE(abm()->GetAssetBundle("mainapp/mainapp")); // a manifest bundle is no loaded bundle

    // The pointer is taken before the release, because the manager no longer gives out the bundle
    // afterwards and isUnloaded() has to be asked of it.
    auto top = abm()->GetAssetBundle("mainapp/top.bndl");
    abm()->DisposeAsset("mainapp/top.bndl");
    EXPECT_TRUE(top->isUnloaded());
    EXPECT_FALSE(abm()->GetAssetBundle("mainapp/top.bndl"));
    EXPECT_TRUE(abm()->GetAssetBundle("mainapp/mid.bndl"));
    EXPECT_TRUE(abm()->GetAssetBundle("mainapp/base.bndl"));
    EXPECT_EQ(Infos("AssetBundleManager>>> Dispose:"), std::vector<std::string>{"mainapp/top.bndl"});
}

TEST_F(AssetBundleManagerTest, TheMainAppsCommonBundleServesEverySubApp) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}});
    BuildBundles(streaming(), "room", {{"comm.bndl"}, {"page.bndl", {"comm.bndl"}}});

    ASSERT_TRUE(Load("room/page.bndl"));
    EXPECT_TRUE(abm()->GetAssetBundle("room/comm.bndl")); // no main app common bundle yet: its own copy

    // Drops room/comm.bndl as well; otherwise its absence at the end would prove nothing.
    abm()->DisposeAll();
    ASSERT_TRUE(Load("mainapp/comm.bndl"));
    ASSERT_TRUE(Load("room/page.bndl"));
    EXPECT_FALSE(abm()->GetAssetBundle("room/comm.bndl"));
    // The log covers both rounds, so the one entry is from the first: in the second, the main
    // app's bundle stood in for the sub-app's copy.
    EXPECT_EQ(Infos("AssetBundleManager>>> 加载依赖:"), std::vector<std::string>{"room/comm.bndl"});
}

TEST_F(AssetBundleManagerTest, ASixthLoadWaitsForOneOfFiveToFinish) {
    std::vector<BundleSpec> specs;
    for (int i = 0; i < 6; ++i)
        specs.push_back({"b" + std::to_string(i) + ".bndl"});
    BuildBundles(streaming(), "mainapp", specs);
    std::vector<int> answered;
    for (int i = 0; i < 6; ++i)
        abm()->LoadAsset("mainapp/b" + std::to_string(i) + ".bndl", [&, i](const auto&) { answered.push_back(i); });
    // The sixth request logs no count, as it holds no slot yet; five is the limit when
    // maxLoadingCount is left alone.
    EXPECT_EQ(Infos("AssetBundleManager>>>>> Load CurrentCount :"),
              (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    eng().RunFrame();
    // One frame finishes the first five in the order of their requests and frees the slots, so
    // that the sixth is answered a frame later.
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2, 3, 4}));
    eng().RunFrame();
    EXPECT_EQ(answered.size(), 6u);
    EXPECT_EQ(answered.back(), 5);
}

TEST_F(AssetBundleManagerTest, DisposeAllKeepsTheBundlesWhosePathContainsAnExclude) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}, {"page.bndl"}});
    BuildBundles(streaming(), "submainapp", {{"x.bndl"}});
    BuildBundles(streaming(), "room", {{"y.bndl"}});
    const std::vector<std::string> all{"mainapp/comm.bndl", "mainapp/page.bndl", "submainapp/x.bndl", "room/y.bndl"};
    struct Case {
        std::vector<std::string> excludes;
        std::vector<std::string> kept;
    };
    // An exclude matches anywhere in the path, not only as a whole folder: "mainapp" also keeps
    // submainapp/x.bndl. An empty list keeps nothing, while an empty exclude keeps everything,
    // because every path contains it.
    for (const Case& c :
         {Case{{"mainapp"}, {"mainapp/comm.bndl", "mainapp/page.bndl", "submainapp/x.bndl"}}, Case{{}, {}},
          Case{{""}, all}, Case{{"page", "room"}, {"mainapp/page.bndl", "room/y.bndl"}}}) {
        // Holds on to the bundles so that the released ones can still be asked whether they were
        // unloaded.
        std::map<std::string, std::shared_ptr<engine::AssetBundle>> bundles;
        for (auto& path : all)
            bundles[path] = Load(path);
        abm()->DisposeAll(c.excludes);
        for (auto& path : all) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), path) != c.kept.end();
            EXPECT_EQ(abm()->GetAssetBundle(path) != nullptr, kept) << path;
            EXPECT_EQ(bundles[path]->isUnloaded(), !kept) << path;
        }
        // Releases what the excludes kept, so the next case loads all four afresh.
        abm()->DisposeAll();
    }
}

TEST_F(AssetBundleManagerTest, DisposeAllDropsWaitingRequestsWithoutAnsweringThem) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}});
    int answers = 0;
    // Success and failure raise the same counter, since a dropped request must get neither answer.
    // The second request waits on the first one's load, so both kinds of waiting are covered.
    abm()->LoadAsset(
        "mainapp/comm.bndl", [&](const auto&) { ++answers; }, [&] { ++answers; });
    abm()->LoadAsset(
        "mainapp/comm.bndl", [&](const auto&) { ++answers; }, [&] { ++answers; });
    abm()->DisposeAll();
    // Gives a load that was still under way time to finish and, wrongly, to answer.
    eng().RunFrames(5);
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(abm()->GetAssetBundle("mainapp/comm.bndl"));
    EXPECT_TRUE(Load("mainapp/comm.bndl")); // the slot came back
}

TEST_F(AssetBundleManagerTest, DisposeAllInsideAnAnswerEndsTheLoadCleanly) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}, {"page.bndl"}});
    std::vector<int> order;
    abm()->LoadAsset("mainapp/comm.bndl", [&](const auto&) { order.push_back(1); });
    // Being the newest, this request is answered first, so its DisposeAll runs while the first
    // request is still waiting in the list being answered.
    abm()->LoadAsset("mainapp/comm.bndl", [&](const auto&) {
        order.push_back(2);
        abm()->DisposeAll();
    });
    ASSERT_TRUE(eng().RunUntil([&] { return !order.empty(); }, 10));
    eng().RunFrames(3);
    EXPECT_EQ(order, std::vector<int>{2}); // the dropped request is not answered after all
    ASSERT_TRUE(Load("mainapp/page.bndl"));
    // The cut-short load gave back no slot it no longer held.
    EXPECT_EQ(Infos("AssetBundleManager>>>>> Load CurrentCount :"), (std::vector<std::string>{"1", "1", "0"}));
}

TEST_F(AssetBundleManagerTest, AMissingOrMalformedBundleFailsEveryWaitingRequest) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}});
    const auto good = testing_support::ReadBytes(streaming() / "mainapp" / "comm.bndl");
    testing_support::WriteBytes(streaming() / "mainapp" / "junk.bndl", testing_support::Bytes("not a bundle at all"));
    // Half of a real bundle begins correctly and ends too soon, unlike the junk file, which is
    // wrong from its first byte.
    testing_support::WriteBytes(streaming() / "mainapp" / "cut.bndl", {good.begin(), good.begin() + good.size() / 2});
    for (const std::string path : {"mainapp/missing.bndl", "mainapp/junk.bndl", "mainapp/cut.bndl"}) {
        int failures = 0, successes = 0;
        // Two requests for each path, so that a failure has to reach the one that joined the load
        // as well as the one that started it.
        for (int i = 0; i < 2; ++i)
            abm()->LoadAsset(
                path, [&](const auto&) { ++successes; }, [&] { ++failures; });
        ASSERT_TRUE(eng().RunUntil([&] { return failures == 2; }, 10)) << path;
        EXPECT_EQ(successes, 0);
        EXPECT_FALSE(abm()->GetAssetBundle(path));
    }
    // Only the absent file gets this warning; the two malformed ones exist. The check stands
    // before the next call, which asks for the absent file again.
    EXPECT_EQ(Warnings("AssetBundleManager>>> 文件不存在:"), std::vector<std::string>{"mainapp/missing.bndl"});
    abm()->LoadAsset("mainapp/missing.bndl"); // without callbacks
    eng().RunFrames(3);
}

TEST_F(AssetBundleManagerTest, ABundleLoadsWhenADependencyOrItsManifestIsMissingOrBroken) {
    BuildBundles(streaming(), "mainapp", {{"gone.bndl"}, {"bad.bndl"}, {"page.bndl", {"gone.bndl", "bad.bndl"}}});
    fs::remove(streaming() / "mainapp" / "gone.bndl");
    testing_support::WriteBytes(streaming() / "mainapp" / "bad.bndl", testing_support::Bytes("RBND broken"));
    // A failed dependency is warned about and passed over: one is gone, the other unreadable, and
    // the page is still answered with its bundle.
    EXPECT_TRUE(Load("mainapp/page.bndl"));
    EXPECT_EQ(Warnings("AssetBundleManager>>> 文件不存在:"), std::vector<std::string>{"mainapp/gone.bndl"});
    EXPECT_EQ(Warnings("AssetBundleManager>>> 加载失败:"), std::vector<std::string>{"mainapp/bad.bndl"});

    BuildBundles(streaming(), "room", {{"comm.bndl"}, {"page.bndl", {"comm.bndl"}}});
    // Without the folder's manifest the manager knows of no dependencies, so the page loads alone
    // and comm.bndl stays unread although its file is there.
    fs::remove(streaming() / "room" / "room");
    EXPECT_TRUE(Load("room/page.bndl"));
    EXPECT_FALSE(abm()->GetAssetBundle("room/comm.bndl"));
    EXPECT_TRUE(abm()->GetDependBundles("room/page.bndl").empty());
}

TEST_F(AssetBundleManagerTest, APersistentCopyWinsOverTheBuiltInOne) {
    // Both builds have the same names and differ only in the tag, so the marker text tells which
    // folder the bundle was read from.
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}}, " built in");
    BuildBundles(dataDir(), "mainapp", {{"comm.bndl"}}, " updated");
    EXPECT_EQ(Marker(Load("mainapp/comm.bndl")), "comm.bndl updated");
}

TEST_F(AssetBundleManagerTest, LoadingAManifestAnswersItsCallerWithTheManifestOrNull) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}, {"page.bndl", {"comm.bndl"}}});
    std::vector<std::shared_ptr<engine::AssetBundleManifest>> answers;
    auto record = [&](const std::shared_ptr<engine::AssetBundleManifest>& m) { answers.push_back(m); };

    abm()->LoadAssetBundleManifest("mainapp/mainapp", record);
    ASSERT_TRUE(eng().RunUntil([&] { return answers.size() == 1; }, 10));
    ASSERT_TRUE(answers[0]);
    // The manifest names bundles relative to its own folder; GetDependBundles puts the folder back
    // in front, as the next check shows.
    EXPECT_EQ(answers[0]->GetAllDependencies("page.bndl"), std::vector<std::string>{"comm.bndl"});
    EXPECT_EQ(abm()->GetDependBundles("mainapp/page.bndl"), std::vector<std::string>{"mainapp/comm.bndl"});
    EXPECT_FALSE(abm()->GetAssetBundle("mainapp/mainapp"));
    EXPECT_EQ(Infos("AssetBundleManager>>>>> 加载Manifest成功 :"), std::vector<std::string>{"mainapp/mainapp"});

    abm()->LoadAssetBundleManifest("mainapp/mainapp", record);
    ASSERT_EQ(answers.size(), 2u); // read already: answered inside the call
    EXPECT_EQ(answers[1], answers[0]);

    abm()->LoadAssetBundleManifest("nowhere/nowhere", record);
    ASSERT_TRUE(eng().RunUntil([&] { return answers.size() == 3; }, 10));
    // This request has a single callback, so a manifest that cannot be found is answered with
    // null.
    EXPECT_FALSE(answers[2]);

    // The root manifest keeps its capitals on the way to its file.
    BuildBundles(packageDir(), "StreamingAssets", {{"comm.bndl"}, {"top.bndl", {"comm.bndl"}}});
    abm()->LoadAssetBundleManifest("StreamingAssets", record);
    ASSERT_TRUE(eng().RunUntil([&] { return answers.size() == 4; }, 10));
    ASSERT_TRUE(answers[3]);
    EXPECT_EQ(answers[3]->GetAllDependencies("top.bndl"), std::vector<std::string>{"comm.bndl"});
    // A bundle at the root has no folder, so its dependencies are listed without a prefix.
    EXPECT_EQ(abm()->GetDependBundles("top.bndl"), std::vector<std::string>{"comm.bndl"});
}

TEST_F(AssetBundleManagerTest, ScenesReleaseBundlesOnlyWhenAskedToAndDebugSilencesTheManager) {
    BuildBundles(streaming(), "mainapp", {{"comm.bndl"}});
    eng().RegisterScene("next", [] {});
    ASSERT_TRUE(Load("mainapp/comm.bndl"));
    eng().LoadScene("next");
    eng().RunFrame();
    // The flag set below is off by default, so a change of scene leaves the bundles loaded.
    EXPECT_TRUE(abm()->GetAssetBundle("mainapp/comm.bndl"));

    abm()->disposeAssetsOnSceneLoad = true;
    // An additive load keeps the current scene, so its bundles stay even with the flag set; only
    // the plain load further down releases them.
    eng().LoadScene("next", engine::LoadSceneMode::Additive);
    eng().RunFrame();
    EXPECT_TRUE(abm()->GetAssetBundle("mainapp/comm.bndl"));
    eng().LoadScene("next");
    eng().RunFrame();
    EXPECT_FALSE(abm()->GetAssetBundle("mainapp/comm.bndl"));

    abm()->debug = false;
    // Counts lines of every type, so the load, the release and the missing file, which would
    // otherwise log infos and a warning, must all stay silent.
    const std::size_t before = log_.lines().size();
    ASSERT_TRUE(Load("mainapp/comm.bndl"));
    abm()->DisposeAsset("mainapp/comm.bndl");
    EXPECT_FALSE(Load("mainapp/missing.bndl"));
    EXPECT_EQ(log_.lines().size(), before);
}

} // namespace
