// packer publish, diff and verify through the command line: a published version is never changed by
// accident, the reports read as JSON, and a tree is checked the way devices read it.
#include "tests/tools/ContentFixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing_support::PatternBytes;
using testing_support::ReadFile;

namespace {

// Runs the packer on the tree of the ContentTest base, whose source() is published into out(). Two
// numbers must be kept apart: the version names a folder, 12 for mainapp and 3 for room1, while
// the release counts the successive contents of that folder, starting at 1.
class PublishCommandTest : public testing_support::ContentTest {
protected:
    fs::path Version(int version) const { return out() / "android/production" / std::to_string(version); }
    // Publishes the whole source folder and returns what the command printed. The expected exit
    // status is part of the call, so a run that should be refused is written as Publish(options,
    // 1).
    std::string Publish(const std::string& options, int expectedStatus) {
        return Packer("publish " + Quoted(source()) + " -o " + Quoted(out()) + " " + options, expectedStatus);
    }
    std::string Verify(const std::string& options, int expectedStatus) {
        return Packer("verify " + Quoted(out()) + " " + options, expectedStatus);
    }
};

TEST_F(PublishCommandTest, RepublishingALiveFolderMakesItsNextReleaseAndKeepsWhatTheLastOneListed) {
    const auto first = nlohmann::json::parse(Publish("--json", 0));
    EXPECT_EQ(first["apps"][0]["release"], 1);
    // Taken while release 1 is live; the republish below overwrites the file, and the digest is
    // what finds the old bytes in the store.
    const std::string oldIcon = Md5sum(Version(12) / "mainappraw/icon.png");
    const auto again = nlohmann::json::parse(Publish("--json", 0)); // the same content again: the same release
    EXPECT_EQ(again["apps"][0]["state"], "unchanged");
    EXPECT_EQ(again["apps"][0]["release"], 1);

    // The same version folder with other content: one file changed, one gone.
    Source("mainapp/raw/icon.png", PatternBytes(500, 9));
    fs::remove(source() / "mainapp/bundles/pages/next.bndl");
    // Kept to show that the dry run reports a replacement without writing it.
    const std::string published = ReadFile(Version(12) / "mainapp.txt");
    const auto dry = nlohmann::json::parse(Publish("--dry-run --json", 0));
    EXPECT_EQ(ReadFile(Version(12) / "mainapp.txt"), published);
    EXPECT_TRUE(dry["dryRun"].get<bool>());
    ASSERT_EQ(dry["apps"].size(), 4u);
    EXPECT_EQ(dry["apps"][0]["name"], "mainapp");
    EXPECT_EQ(dry["apps"][0]["state"], "replaced");
    EXPECT_EQ(dry["apps"][0]["release"], 2);
    // Listed paths differ from source paths: mainapp/bundles/pages/next.bndl is published as
    // mainapp/pages/next.bndl.
    EXPECT_EQ(dry["apps"][0]["removed"], nlohmann::json::array({"mainapp/pages/next.bndl"}));
    EXPECT_TRUE(dry["apps"][0]["packBytes"].is_null());
    EXPECT_EQ(dry["apps"][1]["state"], "unchanged");
    EXPECT_EQ(dry["apps"][1]["release"], 1); // room1's folder does not change

    const auto next = nlohmann::json::parse(Publish("--json", 0));
    EXPECT_FALSE(next["dryRun"].get<bool>());
    EXPECT_EQ(next["apps"][0]["files"], 4);
    EXPECT_EQ(next["apps"][0]["packs"], 3);
    std::uintmax_t packBytes = 0;
    for (const char* pack : {"mainappbytes.zip", "mainapp.zip", "mainappraw.zip"})
        packBytes += fs::file_size(Version(12) / pack);
    EXPECT_EQ(next["apps"][0]["packBytes"], packBytes);
    EXPECT_EQ(ReadFile(Version(12) / "mainappraw/icon.png"), PatternBytes(500, 9));
    EXPECT_FALSE(fs::exists(Version(12) / "mainapp/pages/next.bndl")); // no longer listed: removed by path
    EXPECT_TRUE(fs::exists(Version(3) / "room1/room1_bg.bndl"));       // other apps' files stay
    // What release 1 listed is still in the store, under its digest: devices installing it get it.
    EXPECT_EQ(ReadFile(out() / "objects" / oldIcon.substr(0, 2) / oldIcon), PatternBytes(500, 3));
    // The dry run announced release 2 without using the number up, so the real publish gets 2 as
    // well.
    EXPECT_TRUE(fs::exists(out() / "releases/android/production/12/2.release"));
    Verify("", 0);

    // A tree published before it had a store: what it lists goes into the store before it is replaced.
    fs::remove_all(out() / "objects");
    // With the records gone too the count starts again, which is why the next publish is release 1
    // in a folder that has been replaced before.
    fs::remove_all(out() / "releases");
    // Both digests have to be read before the publish, which replaces the icon and the raw pack
    // holding it.
    const std::string listedIcon = Md5sum(Version(12) / "mainappraw/icon.png");
    const std::string listedPack = Md5sum(Version(12) / "mainappraw.zip");
    Source("mainapp/raw/icon.png", PatternBytes(500, 10));
    EXPECT_EQ(nlohmann::json::parse(Publish("--json", 0))["apps"][0]["release"], 1);
    EXPECT_EQ(ReadFile(out() / "objects" / listedIcon.substr(0, 2) / listedIcon), PatternBytes(500, 9));
    EXPECT_TRUE(fs::exists(out() / "objects" / listedPack.substr(0, 2) / listedPack));
}

// What would make devices refuse the new release needs --force; the plain republish does not.
TEST_F(PublishCommandTest, WhatDevicesWouldRefuseIsPublishedOnlyWithForce) {
    // Beside out() and not in it, because the loop deletes out() for each case.
    const fs::path keys = out().parent_path() / "keys";
    for (const char* name : {"content", "other", "module"})
        Packer("keygen " + Quoted(keys / (std::string(name) + ".key")), 0);
    const std::string signedWith = " --key " + Quoted(keys / "content.key");
    const fs::path module = source() / "mainapp/bytes/HotLogic.dll.bytes";
    // Signs the module in the source folder anew, so the last call before a publish decides which
    // release number goes out.
    const auto signModule = [&](int release) {
        Packer("sign --key " + Quoted(keys / "module.key") + " --release " + std::to_string(release) +
                   " --app-id com.example.dressup " + Quoted(module),
               0);
    };
    // change runs after the first, accepted publish; options are for the refused publish and its
    // forced repeat.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string options, refusal;
    };
    const std::vector<Case> cases = {
        {"unsigned over signed", [] {}, "", "mainapp.txt is signed: devices with the content key would refuse it"},
        {"another key", [] {}, " --key " + Quoted(keys / "other.key"), "mainapp.txt is signed with another key"},
        {"an older module", [&] { signModule(2); }, signedWith,
         "the module's release 2 is older than the published release 3"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty output with the module signed as release 3. Signing
        // inside the loop keeps a case that re-signs the module from affecting one after it.
        fs::remove_all(out());
        signModule(3);
        Publish(signedWith, 0);
        const std::string published = ReadFile(Version(12) / "mainapp.txt.sig");
        c.change();
        // Different content, so that this is a real replacement and not the unchanged release
        // published again.
        Source("mainapp/raw/icon.png", PatternBytes(500, 9));
        const std::string refused = Publish(c.options, 1);
        EXPECT_NE(refused.find(c.refusal), std::string::npos) << c.what << ": " << refused;
        EXPECT_NE(refused.find("--force"), std::string::npos) << c.what << ": " << refused;
        EXPECT_EQ(ReadFile(Version(12) / "mainapp.txt.sig"), published) << c.what;
        Publish(c.options + " --force", 0);
        // Puts back the icon the fixture began with, since deleting out() does not touch the
        // sources.
        Source("mainapp/raw/icon.png", PatternBytes(500, 3));
    }
}

// Prune keeps what the last K releases of every folder list, and nothing else.
TEST_F(PublishCommandTest, PruneKeepsTheObjectsOfTheLastReleases) {
    // Digest of each release's icon, release 1 at index 0. The seeds 11, 12 and 13 give each
    // release other bytes and so an object of its own.
    std::vector<std::string> icons;
    for (int release = 1; release <= 3; ++release) {
        Source("mainapp/raw/icon.png", PatternBytes(500, static_cast<unsigned char>(10 + release)));
        Publish("", 0);
        icons.push_back(Md5sum(Version(12) / "mainappraw/icon.png"));
    }
    // An object lies in a folder named by the first two characters of its digest: one starting
    // with ab is under objects/ab/, with the whole digest as its file name.
    const auto stored = [&](const std::string& digest) {
        return fs::exists(out() / "objects" / digest.substr(0, 2) / digest);
    };
    EXPECT_TRUE(stored(icons[0]));
    // With three releases and two kept, release 1 is the one to go; the dry run names what it
    // would remove and leaves the object in place.
    EXPECT_NE(Packer("prune " + Quoted(out()) + " --keep 2 --dry-run", 0).find("would remove "), std::string::npos);
    EXPECT_TRUE(stored(icons[0]));
    const std::string report = Packer("prune " + Quoted(out()) + " --keep 2", 0);
    EXPECT_NE(report.find("removed 2 objects"), std::string::npos) << report; // release 1's icon and raw pack
    EXPECT_NE(report.find("1 release record"), std::string::npos) << report;
    EXPECT_FALSE(stored(icons[0]));
    EXPECT_TRUE(stored(icons[1]));
    EXPECT_TRUE(stored(icons[2]));
    EXPECT_TRUE(stored(Md5sum(Version(3) / "room1/room1_bg.bndl"))); // room1's only release
    Verify("", 0);
    // The count goes on from the last release kept.
    Source("mainapp/raw/icon.png", PatternBytes(500, 99));
    // Records 2 and 3 are left, so the next is 4; counting the records would give 3 again.
    EXPECT_EQ(nlohmann::json::parse(Publish("--json", 0))["apps"][0]["release"], 4);
    // Keeping no release at all is refused as a usage error, status 2.
    Packer("prune " + Quoted(out()) + " --keep 0", 2);
}

// Scripts read --json output whatever happens, and -q leaves only what went wrong.
TEST_F(PublishCommandTest, UnderJsonErrorsAreJsonAndQuietLeavesOnlyErrors) {
    const fs::path key = out().parent_path() / "keys/content.key";
    Packer("keygen " + Quoted(key), 0);
    // A quiet publish that succeeds prints nothing. It is signed, which sets up the refusal that
    // follows.
    EXPECT_EQ(Publish("-q --key " + Quoted(key), 0), "");
    Source("mainapp/raw/icon.png", PatternBytes(500, 9)); // published unsigned next: devices would refuse it
    const auto refused = nlohmann::json::parse(Publish("--json", 1));
    EXPECT_EQ(refused["status"], 1);
    EXPECT_NE(refused["error"].get<std::string>().find("--force"), std::string::npos) << refused;
    // The command line itself is refused here, and still --json decides the form of the error.
    const auto usage = nlohmann::json::parse(Publish("--json --bogus", 2));
    EXPECT_EQ(usage["error"], "unknown option --bogus");
    EXPECT_EQ(usage["status"], 2);
    const fs::path unsafe = out() / "unsafe.txt";
    // A well-formed line of path, digest and size whose path climbs out of the tree.
    testing_support::WriteFile(unsafe, "../escape.txt|0123456789abcdef0123456789abcdef|5\n");
    // The file is compared with itself, so the failure comes from reading it and not from a
    // difference.
    const auto diff = nlohmann::json::parse(Packer("diff --json " + Quoted(unsafe) + " " + Quoted(unsafe), 1));
    EXPECT_EQ(diff["status"], 1);
    EXPECT_NE(diff["error"].get<std::string>().find("unsafe path"), std::string::npos) << diff;

    // The refused publish changed nothing, so the tree is still signed and this one is refused as
    // well, now in plain text.
    const std::string quietRefusal = Publish("-q", 1);
    EXPECT_NE(quietRefusal.find("packer: devices could not take this publish"), std::string::npos) << quietRefusal;
    EXPECT_EQ(Publish("--force -q", 0), "");
    EXPECT_EQ(Verify("-q", 0), "");
}

TEST_F(PublishCommandTest, SummaryCountsFilesBytesAndPacks) {
    const std::string summary = Publish("", 0);
    // The 3 after the name is the version folder. The 9814 bytes follow from room1's sources in
    // the fixture and change with them.
    EXPECT_NE(summary.find("room1 3: 3 files (9814 bytes), 3 packs ("), std::string::npos) << summary;
    EXPECT_NE(summary.find(", new, release 1\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("packer: 4 apps, "), std::string::npos) << summary;
    EXPECT_EQ(summary.find("room1/room1_bg.bndl"), std::string::npos) << "no line per file: " << summary;
    EXPECT_FALSE(fs::exists(out() / "android" / "production" / "3" / "room1" / "room1_bg.bndl.part"));
}

TEST_F(PublishCommandTest, DiffReportsAsJson) {
    Publish("", 0);
    const fs::path old = out() / "old.txt";
    // The second publish writes over mainapp.txt, so the first one is set aside to have two
    // versions to compare.
    fs::copy_file(Version(12) / "mainapp.txt", old);
    // 600 bytes in place of 500, so the report shows whether it gives the new size or the old.
    Source("mainapp/raw/icon.png", PatternBytes(600, 9));
    Publish("", 0);
    const auto diff =
        nlohmann::json::parse(Packer("diff " + Quoted(old) + " " + Quoted(Version(12) / "mainapp.txt") + " --json", 0));
    EXPECT_EQ(diff["app"], "mainapp");
    EXPECT_EQ(diff["added"], nlohmann::json::array());
    EXPECT_EQ(diff["changed"], nlohmann::json::parse(R"([{"path": "mainappraw/icon.png", "size": 600}])"));
    EXPECT_EQ(diff["downloadFiles"], 1);
    EXPECT_EQ(diff["downloadBytes"], 600);
    // One changed file is downloaded by itself here, so no whole pack is chosen and its size is
    // null, not 0.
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
             // Flipping one bit keeps the size, so it takes the digest to give the damage away.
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
    // Publishing anew for each case keeps the damage of one out of the problem count of the next.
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

// A signed tree passes with both keys; each way a copy of it can be tampered with is named.
TEST_F(PublishCommandTest, VerifyChecksContentAndCodeSignaturesTheirReleasesAndRoles) {
    const fs::path keys = out().parent_path() / "keys";
    for (const char* name : {"content", "module", "other"})
        Packer("keygen " + Quoted(keys / (std::string(name) + ".key")) + " --public " +
                   Quoted(keys / (std::string(name) + ".pub")),
               0);
    const fs::path bytes = source() / "mainapp/bytes";
    // This file has to exist before signCode runs, as both code files are signed in one call.
    Packer("metadata mscorlib.dll -o " + Quoted(bytes / "mscorlib.dll.bytes"), 0);
    const auto signCode = [&](const std::string& key) {
        Packer("sign --key " + Quoted(keys / key) + " --release 3 --app-id com.example.dressup " +
                   Quoted(bytes / "HotLogic.dll.bytes") + " " + Quoted(bytes / "mscorlib.dll.bytes"),
               0);
    };
    signCode("module.key");
    const std::string publish = " --key " + Quoted(keys / "content.key");
    const std::string both =
        "--content-key " + Quoted(keys / "content.pub") + " --module-key " + Quoted(keys / "module.pub");
    // Content and code have separate keys: this one signs the version files and pack metadata,
    // module.key the two files under bytes.
    Publish(publish, 0);
    const auto sound = nlohmann::json::parse(Verify(both + " --json", 0));
    EXPECT_TRUE(sound["sound"].get<bool>());
    // 4 apps with 1 + 3 signatures each make 16, and the two code files bring it to 18.
    EXPECT_EQ(sound["signatures"], 4 * 4 + 2); // each app's version file and 3 packs' metadata; the code
    EXPECT_EQ(sound["problems"], nlohmann::json::array());
    // Without keys the tree still passes, so the output has to say that signatures were left out.
    EXPECT_NE(Verify("", 0).find("content signatures not checked"), std::string::npos);
    Verify("--content-key " + ReadFile(keys / "content.pub").substr(0, 64), 0); // the key's digits themselves
    // Too short for a key: an error with status 1, not the 2 of a wrong command line.
    Verify("--content-key 1234", 1);

    // file is matched as the start of the reported name, problem as the full text.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> tamper;
        std::string file, problem;
    };
    const std::vector<Case> cases = {
        {"a version file altered",
         [](const fs::path& v) {
             // The added line changes bytes the signature covers, and it is the .sig file that
             // gets reported.
             testing_support::WriteFile(v / "mainapp.txt", ReadFile(v / "mainapp.txt") + "mainappraw/x.txt|" +
                                                               std::string(32, '0') + "\n");
         },
         "android/production/12/mainapp.txt.sig", "does not verify under the content key"},
        {"pack metadata unsigned", [](const fs::path& v) { fs::remove(v / "mainapp.zip.txt.sig"); },
         "android/production/12/mainapp.zip.txt", "is not signed"},
        {"an earlier release served again",
         [&](const fs::path& v) {
             // The old pair is put back over release 2. Its signature still fits the file, so it
             // takes the comparison with the last release to show that it is out of date.
             const std::string file = ReadFile(v / "mainapp.txt"), signature = ReadFile(v / "mainapp.txt.sig");
             Source("mainapp/raw/icon.png", PatternBytes(500, 9));
             Publish(publish, 0);
             testing_support::WriteFile(v / "mainapp.txt", file);
             testing_support::WriteFile(v / "mainapp.txt.sig", signature);
             fs::remove(v / "mainapp.zip"); // keep to this one problem: the packs are release 2's
             Source("mainapp/raw/icon.png", PatternBytes(500, 3));
         },
         "android/production/12/mainapp.txt", "is signed as release 1, not android/production/12's last release 2"},
        {"the image in the module's place",
         [](const fs::path& v) {
             // The signature is copied along with the file and so still fits its bytes; what gives
             // it away is the name it was signed for, mscorlib.dll.
             fs::copy_file(v / "bytes/mscorlib.dll.bytes", v / "bytes/HotLogic.dll.bytes",
                           fs::copy_options::overwrite_existing);
             fs::copy_file(v / "bytes/mscorlib.dll.bytes.sig", v / "bytes/HotLogic.dll.bytes.sig",
                           fs::copy_options::overwrite_existing);
         },
         "android/production/12/bytes/HotLogic.dll.bytes.sig", "is signed as mscorlib.dll, not module"},
        {"code signed by another key",
         [&](const fs::path&) {
             // Publishing with a changed module key succeeds here; verify finds it because it is
             // given module.pub.
             signCode("other.key");
             Publish(publish, 0);
         },
         "android/production/12/bytes/HotLogic.dll.bytes.sig", "does not verify under the module key"},
        {"a stored object damaged",
         [&](const fs::path& v) {
             // The object keeps its name while its content changes. The digest is worked out here,
             // so the table gives only objects/ as the start of the file name.
             const std::string digest = Md5sum(v / "mainapp/comm.bndl");
             testing_support::WriteFile(out() / "objects" / digest.substr(0, 2) / digest, "damaged");
         },
         "objects/", "does not have the digest it is stored under"},
    };
    for (const auto& c : cases) {
        fs::remove_all(out());
        // Signing has to come before publishing, and here it also takes back the other.key
        // signature an earlier case left in the sources.
        signCode("module.key");
        Publish(publish, 0);
        c.tamper(Version(12));
        const auto report = nlohmann::json::parse(Verify(both + " --json", 1));
        EXPECT_FALSE(report["sound"].get<bool>()) << c.what;
        bool named = false;
        // A change can bring up more than one problem, so the expected one is searched for among
        // those reported.
        for (const auto& problem : report["problems"])
            named =
                named || (problem["file"].get<std::string>().starts_with(c.file) && problem["problem"] == c.problem);
        EXPECT_TRUE(named) << c.what << ": " << report["problems"].dump(1);
    }
}

} // namespace
