/*
 * Loads sprite atlases, and single textures and sprites, through the resource manager from files
 * that each test writes into the streaming or persistent folder. An atlas load reads the XML, then
 * the sheet image beside it, and answers with a record that holds the texture and a map of sprites
 * by name. Frames are run until the answer arrives, because the reads finish on workers. Atlas
 * files measure y from the top and engine rectangles from the bottom, so the expected values are
 * flipped by the image height.
 */
#include "runtime/assets/ResManager.h"

#include "engine/media/Sprite.h"
#include "tests/common/Fixtures.h"
#include "tests/runtime/assets/ResourceFixture.h"

#include <fstream>
#include <set>
#include <sstream>

using namespace resident;
using testing_support::Bytes;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(RESIDENT_FIXTURES_DIR) / "atlases";

class SpriteAtlasTest : public testing_support::ResourceTest {
protected:
    std::shared_ptr<Asset> Atlas(const std::string& url) { return Record(url, AssetType::Sprites); }
    // Opened as binary so the text equals the file byte for byte, line ends included. A file that
    // can't be opened gives an empty string.
    static std::string FileText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(SpriteAtlasTest, ElementsBecomeSpritesCutFromTheBottomLeftAndNamedWithoutSlashes) {
    WriteBytes(streaming() / "ui/sheet.png", Png(64, 256));
    WriteBytes(streaming() / "ui/sheet.xml", Bytes(R"(<?xml version="1.0" encoding="UTF-8"?>
<TextureAtlas imagePath="sheet.png">
  <!-- a comment -->
  <SubTexture name="ui/btn/ok" x="10" y="20" width="30" height="40" rotated="true"/>
  <Other name="twice" x="0" y="0" width="1" height="1"/>
  <Other name="twice" x="0" y="0" width="2.5" height="2"/>
  text between elements
</TextureAtlas>)"));
    auto answer = Load(Atlas("ui/sheet.xml"));
    ASSERT_TRUE(answer.loaded);
    const auto& sprites = *answer.asset->sprites;
    // Three elements make two sprites: the tag name doesn't matter, so Other counts as well, and
    // the two named "twice" share one entry. The comment and the loose text add nothing.
    ASSERT_EQ(sprites.size(), 2u);
    const auto& ok = *sprites.at("ui_btn_ok");
    EXPECT_EQ(ok.name(), "ui_btn_ok");
    // The file's y of 20 is the top edge, so the bottom edge is 256 - 20 - 40 = 196. The rotated
    // attribute has no effect: width and height stay as written.
    EXPECT_EQ(ok.rect(), (engine::Rect{10, 196, 30, 40}));
    EXPECT_EQ(ok.pivot(), (engine::Vector2{0.5f, 0.5f}));
    EXPECT_EQ(ok.pixelsPerUnit(), 100);
    EXPECT_EQ(ok.extrude(), 1u);
    EXPECT_EQ(ok.meshType(), engine::SpriteMeshType::FullRect);
    EXPECT_EQ(ok.texture(), answer.asset->texture);
    EXPECT_EQ(sprites.at("twice")->rect().width, 2.5f); // a later element of one name replaces the earlier
    EXPECT_EQ(answer.asset->texture->wrapMode(), engine::TextureWrapMode::Clamp);
    // A successful atlas is cached under the address of its XML, and the cache hands back the same
    // record.
    EXPECT_EQ(res()->GetAsset("ui/sheet.xml", AssetPath::StreamingAssets), answer.asset);
}

TEST_F(SpriteAtlasTest, TheSheetImageIsTheAtlasPathWithPngForTheLastXml) {
    const std::string atlas = R"(<TextureAtlas><SubTexture name="a" x="0" y="0" width="2" height="2"/></TextureAtlas>)";
    // The folder name ends in .xml too. Replacing the first match would look for a.png/b.xml, and
    // replacing all of them for a.png/b.png; neither exists.
    WriteBytes(streaming() / "a.xml/b.xml", Bytes(atlas));
    WriteBytes(streaming() / "a.xml/b.png", Png(4, 4));
    EXPECT_TRUE(Load(Atlas("a.xml/b.xml")).loaded);
    // A hot-updated atlas takes its image from the persistent data directory too.
    WriteBytes(dataDir() / "ui/sheet.xml", Bytes(atlas));
    // The two sheets differ in width, 8 against 4, so the width shows which folder the image came
    // from.
    WriteBytes(dataDir() / "ui/sheet.png", Png(8, 8));
    WriteBytes(streaming() / "ui/sheet.png", Png(4, 4));
    EXPECT_EQ(Load(Atlas("ui/sheet.xml")).asset->texture->width(), 8);
}

TEST_F(SpriteAtlasTest, AReversedSheetImageLoadsWithEitherPriority) {
    const std::string atlas = R"(<TextureAtlas><SubTexture name="a" x="1" y="1" width="2" height="2"/></TextureAtlas>)";
    WriteBytes(streaming() / "ui/sheet.xml", Bytes(atlas));
    // Just the reversed copy exists, under the name with .txt added. Whichever form the priority
    // flag puts first, the load has to end at this one.
    WriteBytes(streaming() / "ui/sheet.png.txt", Reversed(Png(6, 4)));
    for (bool priority : {false, true}) {
        res()->priorityLoadEncrypted = priority;
        // Drops the atlas of the previous pass; otherwise the second pass could be answered from
        // the cache and prove nothing about its flag.
        res()->DisposeAll(true);
        auto answer = Load(Atlas("ui/sheet.xml"));
        ASSERT_TRUE(answer.loaded) << priority;
        EXPECT_EQ(answer.asset->texture->width(), 6);
        // With an image height of 4 the flipped y is 4 - 1 - 2 = 1, the same as in the file.
        EXPECT_EQ(answer.asset->sprites->at("a")->rect(), (engine::Rect{1, 1, 2, 2}));
    }
}

TEST_F(SpriteAtlasTest, AMalformedAtlasOrAMissingImageFailsTheRecord) {
    WriteBytes(streaming() / "ui/sheet.png", Png(16, 16));
    // Each text has one defect. "inf" is there because number parsers commonly accept it, and
    // "outside" reaches x = 10 + 20 = 30 in an image 16 wide.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"no atlas", R"(<Atlas><SubTexture name="a" x="0" y="0" width="2" height="2"/></Atlas>)"},
        {"not a number", R"(<TextureAtlas><SubTexture name="a" x="ten" y="0" width="2" height="2"/></TextureAtlas>)"},
        {"trailing text", R"(<TextureAtlas><SubTexture name="a" x="1px" y="0" width="2" height="2"/></TextureAtlas>)"},
        {"not finite", R"(<TextureAtlas><SubTexture name="a" x="0" y="0" width="inf" height="2"/></TextureAtlas>)"},
        {"missing", R"(<TextureAtlas><SubTexture name="a" x="0" y="0" width="2"/></TextureAtlas>)"},
        {"no name", R"(<TextureAtlas><SubTexture x="0" y="0" width="2" height="2"/></TextureAtlas>)"},
        {"outside", R"(<TextureAtlas><SubTexture name="a" x="10" y="0" width="20" height="2"/></TextureAtlas>)"},
        {"not xml", "<TextureAtlas><SubTexture"},
    };
    for (const auto& [what, text] : cases) {
        WriteBytes(streaming() / "ui/sheet.xml", Bytes(text));
        auto answer = Load(Atlas("ui/sheet.xml"));
        // A bad atlas must still be answered, through the failure callback: a caller waiting for
        // it would otherwise wait for ever.
        EXPECT_TRUE(answer.answered) << what;
        EXPECT_FALSE(answer.loaded) << what;
        EXPECT_FALSE(answer.asset->sprites) << what;
        EXPECT_FALSE(res()->GetAsset("ui/sheet.xml", AssetPath::StreamingAssets)) << what;
        // All cases use the same address, so the failed record is cleared before the next text is
        // tried.
        res()->ClearFailedAssets();
    }
    // The XML is sound here; the missing lonely.png is the sole reason to fail.
    WriteBytes(streaming() / "ui/lonely.xml",
               Bytes(R"(<TextureAtlas><SubTexture name="a" x="0" y="0" width="2" height="2"/></TextureAtlas>)"));
    EXPECT_FALSE(Load(Atlas("ui/lonely.xml")).loaded);
    EXPECT_TRUE(log_.Contains("ResManager>>>>> Load error :StreamingAssets->ui/lonely.xml"));
}

// The real atlases: TexturePacker output with comments, trimmed and rotated frames; a hand-written one with
// single quotes, fractional sizes and no declaration. Their rectangles must come out as in the files.
TEST_F(SpriteAtlasTest, RealAtlasesCutEverySubTexture) {
    REQUIRE_FIXTURES(kFixtures);
    struct Case {
        std::string folder;
        std::string sprite;
        engine::Rect rect;
        int imageWidth, imageHeight; // for an atlas shipped without its image
    };
    for (const Case& c :
         {Case{"starling-scaffold_mobile-1x", "button", {260, 146 - 45 - 2, 45, 45}, 0, 0},
          Case{"sparrow-demo-1x", "walk_00", {0, 512 - 150.5f, 87, 150.5f}, 0, 0},
          Case{"starling-demo_mobile-1x", "benchmark_object", {337, 788 - 32 - 754, 32, 32}, 788, 788}}) {
        const fs::path dir = kFixtures / c.folder;
        const std::string xml = FileText(dir / "atlas.xml");
        // Written before the image because copy_file makes no folders: the target's folder has to
        // exist by then.
        WriteBytes(streaming() / c.folder / "atlas.xml", Bytes(xml));
        if (fs::exists(dir / "atlas.png"))
            fs::copy_file(dir / "atlas.png", streaming() / c.folder / "atlas.png");
        else
            WriteBytes(streaming() / c.folder / "atlas.png", Png(c.imageWidth, c.imageHeight));

        auto answer = Load(Atlas(c.folder + "/atlas.xml"));
        ASSERT_TRUE(answer.loaded) << c.folder;
        std::set<std::string> names;
        // Collects the names by plain text search, so the expected set doesn't depend on the XML
        // reader under test. Either kind of quote ends a name, and ++at steps past the current
        // match. Being a set, it merges repeated names just as the sprite map does. The names are
        // compared unchanged, so a fixture with slashes in its names would need them turned into
        // underscores here.
        for (std::size_t at = 0; (at = xml.find("<SubTexture ", at)) != std::string::npos; ++at) {
            const std::size_t start = xml.find_first_of("\"'", xml.find("name=", at)) + 1;
            names.insert(xml.substr(start, xml.find_first_of("\"'", start) - start));
        }
        EXPECT_EQ(answer.asset->sprites->size(), names.size()) << c.folder;
        for (const auto& name : names)
            EXPECT_TRUE(answer.asset->sprites->contains(name)) << c.folder << " " << name;
        EXPECT_EQ(answer.asset->sprites->at(c.sprite)->rect(), c.rect) << c.folder;
    }
}

TEST_F(SpriteAtlasTest, DirectTexturesAreHandedOverUncachedAndTheirFailuresName) {
    WriteBytes(streaming() / "ui/bg.png", Png(4, 4));
    std::vector<std::shared_ptr<engine::Texture2D>> textures;
    // The same address is asked for twice before any frame is run, and each request must still get
    // a texture of its own.
    for (int i = 0; i < 2; ++i)
        res()->LoadTexture2DFromStreamingAsset("ui/bg.png", [&](const auto& t) { textures.push_back(t); });
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return textures.size() == 2; }));
    EXPECT_NE(textures[0], textures[1]);
    EXPECT_FALSE(textures[0]->isReadable());
    EXPECT_EQ(textures[0]->wrapMode(), engine::TextureWrapMode::Clamp);
    EXPECT_FALSE(res()->GetAsset("ui/bg.png", AssetPath::StreamingAssets));

    // Persistent first, a reversed copy found by its second name.
    WriteBytes(dataDir() / "ui/bg.png.txt", Reversed(Png(9, 9)));
    std::shared_ptr<engine::Sprite> sprite;
    res()->LoadSpriteFromStreamingAsset(
        "ui/bg.png", [&](const auto& s) { sprite = s; }, {0, 1}, nullptr, true, engine::SpriteMeshType::Tight);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return sprite != nullptr; }));
    // 9 by 9 is the size of the persistent copy; the streaming one is 4 by 4.
    EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 9, 9}));
    EXPECT_EQ(sprite->pivot(), (engine::Vector2{0, 1}));
    // A direct sprite has no extrude, whereas sprites cut from an atlas have 1.
    EXPECT_EQ(sprite->extrude(), 0u);
    EXPECT_EQ(sprite->meshType(), engine::SpriteMeshType::Tight);
    EXPECT_TRUE(sprite->texture()->isReadable());

    auto png = Png(8, 8);
    // A PNG opens with an 8-byte signature and a 25-byte header chunk, so 40 bytes keep the image
    // size but no pixels. The file is found and read, and fails at decoding, unlike none.png,
    // which isn't there at all.
    WriteBytes(streaming() / "ui/cut.png", {png.begin(), png.begin() + 40});
    std::vector<std::string> failed;
    for (auto* name : {"ui/none.png", "ui/cut.png"})
        res()->LoadTexture2DFromStreamingAsset(
            name, [&](const auto&) { ADD_FAILURE() << name; }, true,
            [&](const std::string& address) { failed.push_back(address); });
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return failed.size() == 2; }));
    const std::string prefix = ResManager::streamingAssetPath();
    // The two failures may arrive in either order, so they are sorted before the comparison.
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{prefix + "ui/cut.png", prefix + "ui/none.png"}));
    EXPECT_TRUE(log_.Contains("ResManager>>>>> LoadTexture2DFromStreamingAsset Fail:" + prefix + "ui/none.png"));
}

TEST_F(SpriteAtlasTest, ADirectLoadWithoutACallbackReadsAndAnswersNothing) {
    WriteBytes(streaming() / "ui/bg.png", Png(4, 4));
    res()->LoadTexture2DFromStreamingAsset("ui/bg.png", nullptr);
    // With no callback to wait for, the end of the load is seen by the count of running routines
    // being back at 0.
    EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return res()->RoutineCount() == 0; }));
    EXPECT_TRUE(log_.Messages(engine::LogType::Warning).empty());
}

} // namespace
