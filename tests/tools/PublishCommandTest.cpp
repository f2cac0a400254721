// packer publish, diff and verify through the command line: a published version is never changed by
// accident, the reports read as JSON, and a tree is checked the way devices read it.
#include "tests/tools/ContentFixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing_support::PatternBytes;
using testing_support::ReadFile;

namespace {

class PublishCommandTest : public testing_support::ContentTest {
protected:
    fs::path Version(int version) const { return out() / "android/production" / std::to_string(version); }
    std::string Publish(const std::string& options, int expectedStatus) {
        return Packer("publish " + Quoted(source()) + " -o " + Quoted(out()) + " " + options, expectedStatus);
    }
    std::string Verify(const std::string& options, int expectedStatus) {
        return Packer("verify " + Quoted(out()) + " " + options, expectedStatus);
    }
};

TEST_F(PublishCommandTest, APublishedVersionChangesOnlyWithForceAndLeavesNoOrphans) {
    Publish("", 0);
    const std::string published = ReadFile(Version(12) / "mainapp.txt");
    EXPECT_NE(Publish("", 0).find("mainapp 12: 5 files"), std::string::npos); // the same content again: fine

    // The same version number with other content: one file changed, one gone.
    Source("mainapp/raw/icon.png", PatternBytes(500, 9));
    fs::remove(source() / "mainapp/bundles/pages/next.bndl");
    const std::string refused = Publish("", 1);
    EXPECT_NE(refused.find((Version(12) / "mainapp.txt").string()), std::string::npos) << refused;
    EXPECT_NE(refused.find("--force"), std::string::npos) << refused;
    EXPECT_EQ(ReadFile(Version(12) / "mainapp.txt"), published);
    EXPECT_EQ(ReadFile(Version(12) / "mainappraw/icon.png"), PatternBytes(500, 3));
    Publish("--dry-run", 1); // a dry run says so too

    const auto dry = nlohmann::json::parse(Publish("--force --dry-run --json", 0));
    EXPECT_EQ(ReadFile(Version(12) / "mainapp.txt"), published);
    EXPECT_TRUE(dry["dryRun"].get<bool>());
    ASSERT_EQ(dry["apps"].size(), 4u);
    EXPECT_EQ(dry["apps"][0]["name"], "mainapp");
    EXPECT_EQ(dry["apps"][0]["state"], "replaced");
    EXPECT_EQ(dry["apps"][0]["removed"], nlohmann::json::array({"mainapp/pages/next.bndl"}));
    EXPECT_TRUE(dry["apps"][0]["packBytes"].is_null());
    EXPECT_EQ(dry["apps"][1]["state"], "unchanged");

    const auto forced = nlohmann::json::parse(Publish("--force --json", 0));
    EXPECT_FALSE(forced["dryRun"].get<bool>());
    EXPECT_EQ(forced["apps"][0]["files"], 4);
    EXPECT_EQ(forced["apps"][0]["packs"], 3);
    std::uintmax_t packBytes = 0;
    for (const char* pack : {"mainappbytes.zip", "mainapp.zip", "mainappraw.zip"})
        packBytes += fs::file_size(Version(12) / pack);
    EXPECT_EQ(forced["apps"][0]["packBytes"], packBytes);
    EXPECT_EQ(ReadFile(Version(12) / "mainappraw/icon.png"), PatternBytes(500, 9));
    EXPECT_FALSE(fs::exists(Version(12) / "mainapp/pages/next.bndl")); // no longer listed: removed
    EXPECT_TRUE(fs::exists(Version(3) / "room1/room1_bg.bndl"));       // other apps' files stay
    Verify("", 0);
}

// Scripts read --json output whatever happens, and -q leaves only what went wrong.
TEST_F(PublishCommandTest, UnderJsonErrorsAreJsonAndQuietLeavesOnlyErrors) {
    EXPECT_EQ(Publish("-q", 0), "");
    Source("mainapp/raw/icon.png", PatternBytes(500, 9));
    const auto refused = nlohmann::json::parse(Publish("--json", 1));
    EXPECT_EQ(refused["status"], 1);
    EXPECT_NE(refused["error"].get<std::string>().find("--force"), std::string::npos) << refused;
    const auto usage = nlohmann::json::parse(Publish("--json --bogus", 2));
    EXPECT_EQ(usage["error"], "unknown option --bogus");
    EXPECT_EQ(usage["status"], 2);
    const fs::path unsafe = out() / "unsafe.txt";
    testing_support::WriteFile(unsafe, "../escape.txt|0123456789abcdef0123456789abcdef|5\n");
    const auto diff = nlohmann::json::parse(Packer("diff --json " + Quoted(unsafe) + " " + Quoted(unsafe), 1));
    EXPECT_EQ(diff["status"], 1);
    EXPECT_NE(diff["error"].get<std::string>().find("unsafe path"), std::string::npos) << diff;

    const std::string quietRefusal = Publish("-q", 1);
    EXPECT_NE(quietRefusal.find("packer: these versions are already published"), std::string::npos) << quietRefusal;
    EXPECT_EQ(Publish("--force -q", 0), "");
    EXPECT_EQ(Verify("-q", 0), "");
}

TEST_F(PublishCommandTest, SummaryCountsFilesBytesAndPacks) {
    const std::string summary = Publish("", 0);
    EXPECT_NE(summary.find("room1 3: 3 files (9814 bytes), 3 packs ("), std::string::npos) << summary;
    EXPECT_NE(summary.find(", new\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("packer: 4 apps, "), std::string::npos) << summary;
    EXPECT_EQ(summary.find("room1/room1_bg.bndl"), std::string::npos) << "no line per file: " << summary;
    EXPECT_FALSE(fs::exists(out() / "android" / "production" / "3" / "room1" / "room1_bg.bndl.part"));
}

TEST_F(PublishCommandTest, DiffReportsAsJson) {
    Publish("", 0);
    const fs::path old = out() / "old.txt";
    fs::copy_file(Version(12) / "mainapp.txt", old);
    Source("mainapp/raw/icon.png", PatternBytes(600, 9));
    Publish("--force", 0);
    const auto diff =
        nlohmann::json::parse(Packer("diff " + Quoted(old) + " " + Quoted(Version(12) / "mainapp.txt") + " --json", 0));
    EXPECT_EQ(diff["app"], "mainapp");
    EXPECT_EQ(diff["added"], nlohmann::json::array());
    EXPECT_EQ(diff["changed"], nlohmann::json::parse(R"([{"path": "mainappraw/icon.png", "size": 600}])"));
    EXPECT_EQ(diff["downloadFiles"], 1);
    EXPECT_EQ(diff["downloadBytes"], 600);
    EXPECT_FALSE(diff["wholePack"].get<bool>());
    EXPECT_TRUE(diff["wholePackBytes"].is_null());
    EXPECT_NE(Packer("diff " + Quoted(old) + " " + Quoted(Version(12) / "mainapp.txt"), 0).find("1 file, 600 bytes"),
              std::string::npos);
}

// Each fault a copy of the tree can suffer, found and named; the sound tree passes.
TEST_F(PublishCommandTest, VerifyFindsEveryDamagedOrMissingFile) {
    Publish("", 0);
    EXPECT_NE(Verify("", 0).find("4 version files, "), std::string::npos);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        std::string reported;
    };
    const std::vector<Case> cases = {
        {"a flipped byte",
         [](const fs::path& v) {
             auto bytes = ReadFile(v / "mainapp/comm.bndl");
             bytes[100] = static_cast<char>(bytes[100] ^ 1);
             testing_support::WriteFile(v / "mainapp/comm.bndl", bytes);
         },
         "mainapp/comm.bndl does not have the digest mainapp.txt lists"},
        {"a missing file", [](const fs::path& v) { fs::remove(v / "mainappraw/icon.png"); },
         "mainappraw/icon.png is listed in mainapp.txt but missing"},
        {"a cut pack", [](const fs::path& v) { fs::resize_file(v / "mainapp.zip", 100); },
         "mainapp.zip is not of the size its metadata gives"},
        {"a missing pack", [](const fs::path& v) { fs::remove(v / "mainappraw.zip"); },
         "mainappraw.zip.txt is the metadata of a missing pack"},
        {"a missing pack metadata file", [](const fs::path& v) { fs::remove(v / "mainappbytes.zip.txt"); },
         "mainappbytes.zip has no metadata file"},
        {"a broken version file", [](const fs::path& v) { testing_support::WriteFile(v / "mainapp.txt", "a|b\n"); },
         "mainapp.txt is not a version file"},
    };
    for (const auto& c : cases) {
        fs::remove_all(out());
        Publish("", 0);
        c.damage(Version(12));
        const std::string report = Verify("", 1);
        EXPECT_NE(report.find(c.reported), std::string::npos) << c.what << ":\n" << report;
        EXPECT_NE(report.find("1 problem"), std::string::npos) << c.what << ":\n" << report;
    }
    Packer("verify " + Quoted(source()), 1); // no version file at all
}

TEST_F(PublishCommandTest, VerifyChecksSignaturesUnderTheKey) {
    const fs::path keys = out() / "keys";
    Packer("keygen " + Quoted(keys / "k.key") + " --public " + Quoted(keys / "k.pub"), 0);
    Packer("keygen " + Quoted(keys / "other.key") + " --public " + Quoted(keys / "other.pub"), 0);
    const fs::path module = source() / "mainapp/bytes/HotLogic.dll.bytes";
    Packer("sign --key " + Quoted(keys / "k.key") + " " + Quoted(module), 0);
    Publish("", 0);
    const std::string key = " --key " + Quoted(keys / "k.pub");
    EXPECT_NE(Verify(key, 0).find("1 signature verified"), std::string::npos);
    EXPECT_NE(Verify("", 0).find("signatures not checked"), std::string::npos);
    const std::string hex = ReadFile(keys / "k.pub");
    Verify("--key " + hex.substr(0, 64), 0); // the key's digits themselves
    EXPECT_NE(Verify("--key " + Quoted(keys / "other.pub"), 1).find("HotLogic.dll.bytes.sig does not verify"),
              std::string::npos);
    Verify("--key 1234", 1);

    fs::remove(Version(12) / "bytes/HotLogic.dll.bytes.sig");
    EXPECT_NE(Verify(key, 1).find("bytes/HotLogic.dll.bytes is not signed"), std::string::npos);
}

} // namespace
