/*
 * Builds small asset bundles from a JSON description and reads them back with the engine's own
 * loader, so packer and runtime are tested against each other. The fixture writes a source tree
 * into a temporary folder; Build parses a description and packs it into out(), and Open loads a
 * bundle from there, so a build has to come before an Open. Other tests run the packer executable
 * on the same tree and look at its exit status and output.
 */
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "tests/common/Command.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"
#include "tools/packer/BundleBuilder.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

// Seven files in three bundles, the last of which depends on the other two; the counts in the
// tests follow from this. Entries without a name take it from the file, so art/bg.png becomes bg.
constexpr const char* kDescription = R"({"bundles": [
    {"name": "comm.bndl", "files": [
        {"path": "art/bg.png", "type": "texture"},
        {"path": "art/icons.png", "type": "texture"},
        {"path": "art/icons.sheet.json", "type": "spritesheet"},
        {"path": "sounds/click.wav", "type": "audio"}]},
    {"name": "mainapp_font.bndl", "files": [{"path": "fonts/cn.ttf", "type": "font", "name": "chineseFont"}]},
    {"name": "mainapp_subscription.bndl", "dependencies": ["comm.bndl", "mainapp_font.bndl"], "files": [
        {"path": "pages/next.json", "type": "template", "name": "NextPage"},
        {"path": "pages/notes.txt", "type": "text"}]}]})";

class PackerTest : public ::testing::Test {
protected:
    PackerTest() {
        auto red = [](int, int) { return Color32{255, 0, 0, 255}; };
        Source("art/bg.png", testing_support::MakePng(8, 8, red));
        // 16 by 8 pixels, just enough for the sheet's two 8 by 8 sprites at x 0 and 8.
        Source("art/icons.png", testing_support::MakePng(16, 8, red));
        Source("art/icons.sheet.json", Bytes(R"({"sprites": [{"name": "ok", "x": 0, "y": 0, "width": 8, "height": 8},
                                                             {"name": "no", "x": 8, "y": 0, "width": 8, "height": 8}]})"));
        // 8000 frames at 8000 a second make the clip of exactly 1.0 seconds that is checked after
        // loading.
        Source("sounds/click.wav", testing_support::MakeWav({.sampleRate = 8000, .frames = 8000}));
        Source("fonts/cn.ttf", {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
        Source("pages/next.json", Bytes(R"({"name": "NextPage"})"));
        Source("pages/notes.txt", Bytes("notes"));
    }
    void Source(const std::string& name, const std::vector<uint8_t>& bytes) { WriteBytes(source() / name, bytes); }
    fs::path source() const { return dir_.path() / "src"; }
    fs::path out() const { return dir_.path() / "out" / "mainapp"; }
    // A description that does not parse comes back as a failed BuildResult with the parser's
    // message, so callers check ok and error the same way for both stages. The progress calls are
    // added to steps_, which is not cleared between builds.
    packer::BuildResult Build(const std::string& description, std::string* parseError = nullptr) {
        std::string error;
        auto plan = packer::ParseDescription(description, source(), &error);
        if (!plan) {
            if (parseError)
                *parseError = error;
            return {false, error, {}};
        }
        return packer::BuildBundles(*plan, out(), [this](std::size_t done, std::size_t total, std::string_view) {
            steps_.emplace_back(done, total);
        });
    }
    std::shared_ptr<AssetBundle> Open(const std::string& name) {
        return AssetBundle::LoadFromMemory(ReadBytes(out() / name));
    }

    // Sources and output both lie under it; gtest makes a new fixture, and with it a new TempDir,
    // for each test.
    testing_support::TempDir dir_;
    std::vector<std::pair<std::size_t, std::size_t>> steps_;
};

TEST_F(PackerTest, BuildsEveryBundleOfTheFolderAndItsManifestBundle) {
    auto result = Build(kDescription);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.written.size(), 4u);
    EXPECT_EQ(result.written.back(), out() / "mainapp"); // named after the output folder

    auto comm = Open("comm.bndl");
    ASSERT_TRUE(comm);
    // Names come in the order of the description. The sprite sheet adds none of its own: its
    // sprites are reached through the texture's name, icons.
    EXPECT_EQ(comm->GetAllAssetNames(), (std::vector<std::string>{"bg", "icons", "click"}));
    EXPECT_EQ(comm->LoadAsset<Texture2D>("bg")->width(), 8);
    EXPECT_EQ(comm->LoadAllSprites("icons").size(), 2u);
    EXPECT_DOUBLE_EQ(comm->LoadAsset<AudioClip>("click")->length(), 1.0);
    EXPECT_TRUE(Open("mainapp_font.bndl")->Contains("chineseFont"));
    EXPECT_TRUE(Open("mainapp_subscription.bndl")->LoadAsset<TemplateAsset>("NextPage"));

    auto manifestBundle = Open("mainapp");
    ASSERT_TRUE(manifestBundle);
    auto manifest = manifestBundle->LoadAsset<AssetBundleManifest>(kManifestEntryName);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->GetAllDependencies("mainapp_subscription.bndl"),
              (std::vector<std::string>{"comm.bndl", "mainapp_font.bndl"}));
    EXPECT_TRUE(manifest->GetAllDependencies("comm.bndl").empty());
    EXPECT_EQ(manifest->GetAllAssetBundles().size(), 3u);

    // Seven files, three bundles and the manifest bundle, counted one by one.
    ASSERT_EQ(steps_.size(), 11u);
    // The total is known from the first call on: the pairs run (1, 11), (2, 11) up to (11, 11).
    for (std::size_t i = 0; i < steps_.size(); ++i)
        EXPECT_EQ(steps_[i], std::make_pair(i + 1, std::size_t{11}));
}

// A folder key in the description names the manifest bundle in place of the output folder's own
// name; the bundles still land directly in out().
TEST_F(PackerTest, TheDescriptionMayNameTheFolder) {
    auto result = Build(R"({"folder": "StreamingAssets", "bundles": [{"name": "comm.bndl", "files": []}]})");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(Open("StreamingAssets"));
    EXPECT_TRUE(Open("comm.bndl"));
}

TEST_F(PackerTest, ABadDescriptionOrFileFailsTheBuildAndWritesNothing) {
    Source("art/broken.png", Bytes("not a png"));
    Source("sounds/liar.wav", [] {
        auto wav = testing_support::MakeWav({.frames = 10});
        // In the plain 44-byte WAV header bytes 40 to 43 hold the data size, lowest byte first, so
        // 0x7F in byte 41 alone stands for 127 * 256 = 32512 bytes, against 10 frames.
        wav[41] = 0x7F; // the data chunk claims far more than there is
        return wav;
    }());
    // Wraps the given files and dependencies in one otherwise valid bundle, a.bndl, so that a case
    // carries just the fault its label names.
    auto one = [](const std::string& files, const std::string& deps = "[]") {
        return R"({"bundles": [{"name": "a.bndl", "dependencies": )" + deps + R"(, "files": [)" + files + "]}]}";
    };
    // Some rows rest on the fixture: the sheet's second sprite ends at x 16, beyond the 8 pixel
    // wide bg.png posing as icons, and a bundle called mainapp would take the file name of the
    // manifest bundle, as out() ends in mainapp.
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{"},
        {"no bundles", R"({"folder": "x"})"},
        {"unknown type", one(R"({"path": "art/bg.png", "type": "image"})")},
        {"manifest type", one(R"({"path": "art/bg.png", "type": "manifest"})")},
        {"missing file", one(R"({"path": "art/none.png", "type": "texture"})")},
        {"not an image", one(R"({"path": "art/broken.png", "type": "texture"})")},
        {"lying WAV header", one(R"({"path": "sounds/liar.wav", "type": "audio"})")},
        {"not a template", one(R"({"path": "pages/notes.txt", "type": "template"})")},
        {"sheet without its texture", one(R"({"path": "art/icons.sheet.json", "type": "spritesheet"})")},
        {"sheet larger than its texture", one(R"({"path": "art/bg.png", "type": "texture", "name": "icons"},
                                                 {"path": "art/icons.sheet.json", "type": "spritesheet"})")},
        {"one name twice", one(R"({"path": "art/bg.png", "type": "texture"},
                                  {"path": "art/bg.png", "type": "texture"})")},
        {"unknown dependency", one("", R"(["ghost.bndl"])")},
        {"depends on itself", one("", R"(["a.bndl"])")},
        {"cycle", R"({"bundles": [{"name": "a", "dependencies": ["b"], "files": []},
                                  {"name": "b", "dependencies": ["a"], "files": []}]})"},
        {"bundle named like the folder", R"({"bundles": [{"name": "mainapp", "files": []}]})"},
        {"bundle name with a path", R"({"bundles": [{"name": "../a.bndl", "files": []}]})"},
        {"bundle listed twice", R"({"bundles": [{"name": "a", "files": []}, {"name": "a", "files": []}]})"},
    };
    for (auto& [label, description] : cases) {
        auto result = Build(description);
        EXPECT_FALSE(result.ok) << label;
        EXPECT_FALSE(result.error.empty()) << label;
        // The cases share one output path, so a folder left by one would also fail those after it.
        EXPECT_FALSE(fs::exists(out())) << label;
    }
}

// A message has to begin with the place of the faulty key, such as bundles[0].files[0].type,
// counting from 0. The files named here do not exist, and only ParseDescription is called, without
// a build.
TEST_F(PackerTest, ADescriptionErrorNamesTheKeysPlace) {
    const struct {
        const char* description;
        const char* error;
    } cases[] = {
        {R"({"bundles": {}})", "bundles must be an array"},
        {R"({"folder": 1, "bundles": []})", "folder must be a text"},
        {R"({"bundles": [{"files": []}]})", "bundles[0].name is missing"},
        {R"({"bundles": [{"name": "a"}]})", "bundles[0].files is missing"},
        {R"({"bundles": [{"name": "a", "dependencies": [1], "files": []}]})",
         "bundles[0].dependencies must be an array of texts"},
        {R"({"bundles": [{"name": "a", "files": [{"path": "x.png"}]}]})", "bundles[0].files[0].type is missing"},
        {R"({"bundles": [{"name": "a", "files": [{"path": "x", "type": "manifest"}]}]})",
         "bundles[0].files[0].type is manifest, not a file type"},
        {R"({"bundles": [{"name": "a", "files": [{"path": "x", "type": "text", "name": 2}]}]})",
         "bundles[0].files[0].name must be a text"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(packer::ParseDescription(c.description, source(), &error)) << c.description;
        // With position 0, rfind can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.description << ": " << error;
    }
    // Keys other tools add are left to them.
    EXPECT_TRUE(packer::ParseDescription(R"({"bundles": [], "generator": {"name": "atlas-tool"}})", source(), nullptr));
}

// Runs the real executable, whose path comes in as PACKER_PATH. The arguments are one command
// string, so callers put quotes around paths.
testing_support::CommandRun Packer(const std::string& arguments) {
    return testing_support::RunCommand(std::string(PACKER_PATH) + " " + arguments);
}

TEST_F(PackerTest, TheCommandLineBuildsFromADescriptionFile) {
    WriteBytes(source() / "bundles.json", Bytes(kDescription));
    auto run = Packer("bundle '" + (source() / "bundles.json").string() + "' --out '" + out().string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    // The summary leaves the manifest bundle out of its count: 3 here, where BuildResult::written
    // has 4.
    EXPECT_NE(run.output.find("wrote 3 bundles and the manifest bundle mainapp"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\r'), std::string::npos); // no progress bar into a pipe
    EXPECT_TRUE(Open("mainapp"));
    EXPECT_TRUE(Open("comm.bndl"));
}

// The exit status tells the outcomes apart: 0 for help, 2 for a wrong command line, 1 for a build
// that failed.
TEST_F(PackerTest, TheCommandLineReportsUsageAndBuildErrors) {
    auto help = Packer("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("bundle"), std::string::npos);
    EXPECT_EQ(Packer("bundle --help").status, 0);
    // The first word no command knows is named, before what is missing.
    const struct {
        const char* arguments;
        const char* says;
    } usage[] = {
        {"", "A subcommand is required"},
        {"bundle", "description is required"},
        {"frobnicate", "packer: unknown subcommand frobnicate"},
        {"--bogus", "packer: unknown option --bogus"},
        {"publish --bogus", "packer: unknown option --bogus"},
        {"bundle --bogus", "packer: unknown option --bogus"},
        {"diff a b c", "packer: unexpected argument"},
    };
    for (const auto& u : usage) {
        const auto run = Packer(u.arguments);
        EXPECT_EQ(run.status, 2) << u.arguments;
        EXPECT_NE(run.output.find(u.says), std::string::npos) << u.arguments << ": " << run.output;
        EXPECT_NE(run.output.find("Usage: packer"), std::string::npos) << u.arguments << ": " << run.output;
    }

    // This description is valid, but no x.png was written to the source folder, so the failure
    // comes from reading the file.
    WriteBytes(source() / "bad.json",
               Bytes(R"({"bundles": [{"name": "a", "files": [{"path": "x.png", "type": "texture"}]}]})"));
    auto bad = Packer("bundle '" + (source() / "bad.json").string() + "' -o '" + out().string() + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("cannot be read"), std::string::npos) << bad.output;

    // A description that is not JSON: where the parser stopped.
    WriteBytes(source() / "broken.json", Bytes("{\"bundles\": [\n  {\"name\": \"a\",,}]}"));
    // The second of the two commas is the 16th character of the second line, the indent included;
    // lines and columns count from 1.
    auto broken = Packer("bundle '" + (source() / "broken.json").string() + "' -o '" + out().string() + "'");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.output.find("broken.json: line 2, column 16: syntax error"), std::string::npos) << broken.output;
}

} // namespace
