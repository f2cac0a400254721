// The sample game as the build makes it: the signed module, the bundles of each version and the package.
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/Resources.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/HotCode.h"
#include "engine/io/Files.h"
#include "engine/io/Prefs.h"
#include "engine/media/AudioSource.h"
#include "engine/ui/Button.h"
#include "runtime/Components.h"
#include "runtime/assets/SQLite.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/hotupdate/ZipUnpack.h"
#include "runtime/launch/PolicyGate.h"
#include "tests/common/EngineFixture.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

const fs::path kBuild = DRESSUP_BUILD_DIR;
const fs::path kServer = kBuild / "server" / "android" / "production";
const fs::path kPackage = kBuild / "package";

std::vector<std::uint8_t> Bytes(const fs::path& path) {
    auto bytes = engine::ReadFileBytes(path);
    EXPECT_TRUE(bytes) << path;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

std::string Text(const fs::path& path) {
    auto text = engine::ReadFile(path);
    EXPECT_TRUE(text) << path;
    return text.value_or("");
}

// The sample's identity: its code is signed for it.
engine::ApplicationSettings DressupApp() {
    engine::ApplicationSettings app;
    app.identifier = "com.example.dressup";
    return app;
}

class DressupTest : public testing_support::EngineTest {
protected:
    DressupTest() : EngineTest(DressupApp()) {
        resident::RegisterComponents(eng().Components());
        fs::copy(kPackage / "Resources", packageDir() / "Resources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        auto key = engine::ParsePublicKey(Text(kBuild / "keys" / "dressup.pub").substr(0, 64));
        EXPECT_TRUE(key);
        if (key)
            eng().Extension<engine::HotCode>().SetPublicKey(*key);
    }

    // Loads the signed module from a bytes/ folder as the launch's loader does.
    void LoadModule(const fs::path& bytes) {
        std::string error;
        ASSERT_TRUE(eng().Extension<engine::HotCode>().LoadModule(Bytes(bytes / "HotLogic.dll.bytes"),
                                                                  Bytes(bytes / "HotLogic.dll.bytes.sig"), &error))
            << error;
    }

    // The next page from a mainapp/ folder's bundle, started.
    engine::SceneObject* OpenNextPage(const fs::path& mainapp) {
        std::string error;
        bundle_ = engine::AssetBundle::LoadFromMemory(Bytes(mainapp / "mainapp_subscription.bndl"), &error);
        EXPECT_TRUE(bundle_) << error;
        auto page = bundle_ ? bundle_->LoadAsset<engine::TemplateAsset>("NextPage") : nullptr;
        EXPECT_TRUE(page);
        auto* object = page ? page->Instantiate() : nullptr;
        eng().RunFrames(2);
        return object;
    }

    static bool ASoundPlays() {
        auto* manager = engine::SceneObject::Find("[AudioManager]");
        for (std::size_t i = 0; manager && i < manager->childCount(); ++i)
            if (auto* source = manager->GetChild(i)->GetComponent<engine::AudioSource>(); source && source->isPlaying())
                return true;
        return false;
    }

    std::shared_ptr<engine::AssetBundle> bundle_;
};

TEST_F(DressupTest, TheNextPageOfEachVersionRunsTheSignedModule) {
    // The package's built-in code and bundles, unpacked as the first launch does, and version 2's on the server.
    const fs::path P = dataDir();
    for (const char* pack : {"bytes.zip", "mainapp.zip"})
        ASSERT_TRUE(resident::UnpackZip((kPackage / "StreamingAssets" / pack).string(), P.string())) << pack;
    LoadModule(P / "bytes");

    auto* first = OpenNextPage(P / "mainapp");
    ASSERT_TRUE(first);
    EXPECT_TRUE(log_.Contains(
        "NextPage>>> the game logic runs: content version 1, visit 1, sound sounds/page, logic release 1"));
    EXPECT_TRUE(log_.Contains("NextPage>>> NextPageShown received, visit 1"));
    EXPECT_TRUE(ASoundPlays());
    engine::Object::Destroy(first);
    eng().RunFrame();

    OpenNextPage(kServer / "2" / "mainapp");
    EXPECT_TRUE(log_.Contains("NextPage>>> the game logic runs: content version 2, visit 2, sound sounds/page"));
    EXPECT_TRUE(log_.Contains("NextPage>>> NextPageShown received, visit 2"));
    EXPECT_EQ(SQLiteExtension::SQLite::Instance().GetValue("dressup", "next_page_visits", 0), 2);
    EXPECT_EQ(log_.Messages(engine::LogType::Error), std::vector<std::string>{});
}

TEST_F(DressupTest, ThePrivacyGateOpensFromItsTemplateAndItsAcceptButtonCloses) {
    auto gate = engine::Resources::Current().Load<engine::TemplateAsset>("PolicyGate");
    ASSERT_TRUE(gate);
    auto* popup = gate->Instantiate();
    ASSERT_TRUE(popup);
    auto* panel = engine::SceneObject::Find("PolicyGate/Panel");
    auto* block = engine::SceneObject::Find("PolicyGate/Block");
    ASSERT_TRUE(panel && block);
    EXPECT_FLOAT_EQ(panel->transform().localScale().x, 0);
    eng().RunFrames(35); // the 0.5 s opening
    EXPECT_FLOAT_EQ(panel->transform().localScale().x, 1);
    EXPECT_FALSE(block->activeSelf());

    engine::Prefs::SetInt(resident::PolicyGate::kIsPopPP, 1);
    engine::SceneObject::Find("PolicyGate/Panel/Yes")->GetComponent<engine::Button>()->Click();
    eng().RunFrames(35);
    EXPECT_EQ(engine::Prefs::GetInt(resident::PolicyGate::kAgreed), 1);
    EXPECT_EQ(engine::Prefs::GetInt(resident::PolicyGate::kIsPopPP), 0);
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_EQ(log_.Messages(engine::LogType::Error), std::vector<std::string>{});
}

TEST_F(DressupTest, ThePackageShipsVersionOneAndFollowsVersionTwo) {
    const auto config = nlohmann::json::parse(Text(kPackage / "StreamingAssets" / "config.json"));
    EXPECT_EQ(config["wrapVersion"], 2);
    EXPECT_EQ(config["androidLocalPro"], "room1");

    auto lines = [](const fs::path& file) {
        std::string error;
        auto parsed = resident::ParseVersionFile(Text(file), &error);
        EXPECT_TRUE(parsed) << file << ": " << error;
        return parsed ? *parsed : resident::VersionFile{};
    };
    const auto packaged = lines(kPackage / "StreamingAssets" / "mainapp.txt");
    const auto version1 = lines(kServer / "1" / "mainapp.txt");
    const auto version2 = lines(kServer / "2" / "mainapp.txt");
    EXPECT_EQ(packaged.Text(), version1.Text());
    std::vector<std::string> changed;
    ASSERT_EQ(version1.files.size(), version2.files.size());
    for (std::size_t i = 0; i < version1.files.size(); ++i) {
        EXPECT_EQ(version1.files[i].path, version2.files[i].path);
        if (version1.files[i].digest != version2.files[i].digest)
            changed.emplace_back(version2.files[i].path);
    }
    EXPECT_EQ(changed, (std::vector<std::string>{"bytes/HotLogic.dll.bytes", "bytes/HotLogic.dll.bytes.sig",
                                                 "mainapp/mainapp_subscription.bndl", "mainappraw/news.txt"}));
}

TEST_F(DressupTest, VersionTwoCarriesANewerReleaseOfTheModuleThanVersionOne) {
    const auto key = eng().Extension<engine::HotCode>().Trust().key;
    ASSERT_TRUE(key);
    auto release = [&](const fs::path& bytes) {
        std::string error;
        auto r = engine::VerifyCode(*key, Bytes(bytes / "HotLogic.dll.bytes"), Bytes(bytes / "HotLogic.dll.bytes.sig"),
                                    &error);
        EXPECT_TRUE(r) << bytes << ": " << error;
        return r.value_or(engine::CodeRelease{});
    };
    EXPECT_EQ(release(kServer / "1" / "bytes"), (engine::CodeRelease{1, "com.example.dressup"}));
    EXPECT_EQ(release(kServer / "2" / "bytes"), (engine::CodeRelease{2, "com.example.dressup"}));

    // Version 2's build says so when it runs; once it has, version 1's is refused.
    LoadModule(kServer / "2" / "bytes");
    OpenNextPage(kServer / "2" / "mainapp");
    EXPECT_TRUE(log_.Contains("content version 2, visit 1, sound sounds/page, logic release 2"));
    auto& hot = eng().Extension<engine::HotCode>();
    hot.SetMinimumRelease(*hot.LoadedRelease());
    std::string error;
    EXPECT_FALSE(hot.LoadModule(Bytes(kServer / "1" / "bytes" / "HotLogic.dll.bytes"),
                                Bytes(kServer / "1" / "bytes" / "HotLogic.dll.bytes.sig"), &error));
    EXPECT_EQ(error, "the module's release 1 is older than release 2, which this device has loaded: refused");
}

} // namespace
