// packer publish --key and the runtime's check of what it signs: every version file and pack metadata file
// gets a signature bound to its path in the tree, which the device verifies under its content key.
#include "engine/hotcode/Signature.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "tests/tools/ContentFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunCommand;

namespace {

std::vector<std::uint8_t> Bytes(const fs::path& file) {
    const auto text = ReadFile(file);
    return {text.begin(), text.end()};
}

// Runs the packer as a command and checks its output with the runtime's own verifier, so both
// sides must agree on the format. Keygen has to come before a Publish with --key, since it writes
// the key file that option names.
class ContentSigningTest : public testing_support::ContentTest {
protected:
    fs::path key() const { return dir_.path() / "content.key"; }
    // The packer writes the private key to the file and prints the public one, whose text is the
    // first 64 characters of the output. EXPECT is used because ASSERT does not compile in a
    // function that returns a value.
    engine::PublicKey Keygen() {
        const auto run = RunCommand(std::string(PACKER_PATH) + " keygen '" + key().string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        return engine::ParsePublicKey(run.output.substr(0, 64)).value_or(engine::PublicKey{});
    }
    // extra is appended as it stands, so it must begin with a space and quote its own paths.
    testing_support::CommandRun Publish(const std::string& extra = {}) {
        return RunCommand(std::string(PACKER_PATH) + " publish '" + source().string() + "' --out '" + out().string() +
                          "'" + extra);
    }
    // Files of the tree, relative to it, by what they end with.
    std::set<std::string> Tree(const std::string& ending) const {
        // The names are relative with forward slashes, the form in which the tests hand a path to
        // the verifier. The directory must exist, or the iterator throws.
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(out()))
            if (e.is_regular_file() && e.path().string().ends_with(ending))
                files.insert(fs::relative(e.path(), out()).generic_string());
        return files;
    }
};

TEST_F(ContentSigningTest, EveryVersionFileAndPackMetadataIsSignedUnderItsPath) {
    const auto contentKey = Keygen();
    const auto run = Publish(" --key '" + key().string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;

    // The signed files are exactly the version files and the packs' metadata: every ".txt" of the tree.
    std::set<std::string> expected;
    for (const auto& file : Tree(".txt"))
        expected.insert(file + std::string(resident::kContentSignatureExtension));
    // Comparing whole sets finds a missing signature as well as one too many.
    EXPECT_EQ(Tree(".sig"), expected);
    // Two names are checked by hand, because the sets would also be equal if the tree held no
    // ".txt" at all.
    EXPECT_TRUE(expected.count("android/production/12/mainapp.txt.sig"));
    EXPECT_TRUE(expected.count("android/production/12/mainapp.zip.txt.sig"));
    for (const auto& file : Tree(".txt")) {
        std::string error;
        // file is the path relative to the tree, and it is part of what is verified: the same
        // bytes under another path would fail.
        const auto release = resident::VerifyContentSignature(contentKey, file, Bytes(out() / file),
                                                              Bytes(out() / (file + ".sig")), &error);
        ASSERT_TRUE(release) << error;
        EXPECT_EQ(release->number, 1u) << file; // the folder's first release
    }
    // Changed content makes the folder's next release; the signatures say so.
    Source("mainapp/raw/icon.png", testing_support::PatternBytes(700, 5));
    ASSERT_EQ(Publish(" --key '" + key().string() + "'").status, 0);
    const std::string path = "android/production/12/mainapp.txt";
    // Publishing into the same tree raises the release number from 1 to 2, and the signature
    // carries it together with the name.
    EXPECT_EQ(resident::VerifyContentSignature(contentKey, path, Bytes(out() / path), Bytes(out() / (path + ".sig")),
                                               nullptr),
              (resident::ContentRelease{2, "mainapp"}));
}

TEST_F(ContentSigningTest, AlteredMovedUnsignedOrOtherKeyContentIsRefused) {
    const auto contentKey = Keygen();
    ASSERT_EQ(Publish(" --key '" + key().string() + "'").status, 0);
    const std::string path = "android/production/12/mainapp.txt";
    const auto body = Bytes(out() / path);
    const auto signature = Bytes(out() / (path + ".sig"));
    auto altered = body;
    // Flipping one bit keeps the length, so only the signature can tell the difference.
    altered[altered.size() / 2] ^= 0x01;
    // This file and its signature belong together. They are refused in the other's place only
    // because the path is signed too.
    const std::string other = "android/production/3/room1.txt";
    const auto otherKey = engine::GenerateKeyPair();
    // Signs the same path, body and release as the published file, so the key is the only thing
    // that differs.
    const auto otherSignature = resident::SignContent(otherKey.privateKey, path, body, {1, "mainapp"});
    auto otherRelease = signature;
    otherRelease[6] ^= 0x01; // the release number: signed with the file
    // Signed with the right key but an empty release. The verifier must still accept this form.
    const auto plain =
        resident::SignContent(engine::ParsePrivateKey(ReadFile(key()).substr(0, 64)).value(), path, body, {});
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::uint8_t> body, signature;
        engine::PublicKey key;
        const char* error; // nullptr: accepted
    };
    // Each refused case changes one thing from the published one. A signature cut to 63 bytes is
    // reported as not verifying, while an empty one gets its own message.
    const std::vector<Case> cases = {
        {"as published", path, body, signature, contentKey, nullptr},
        {"one byte altered", path, altered, signature, contentKey, "the content signature does not verify"},
        {"another app's file in its place", path, Bytes(out() / other), Bytes(out() / (other + ".sig")), contentKey,
         "the content signature does not verify"},
        {"the same file under another version", "android/production/13/mainapp.txt", body, signature, contentKey,
         "the content signature does not verify"},
        {"signed by another key",
         path,
         body,
         {otherSignature.begin(), otherSignature.end()},
         contentKey,
         "the content signature does not verify"},
        {"checked under another key", path, body, signature, otherKey.publicKey,
         "the content signature does not verify"},
        {"a plain signature, as earlier tools wrote", path, body, plain, contentKey, nullptr},
        {"another release number", path, body, otherRelease, contentKey, "the content signature does not verify"},
        {"no signature", path, body, {}, contentKey, "no content signature"},
        {"a cut signature",
         path,
         body,
         {signature.begin(), signature.begin() + 63},
         contentKey,
         "the content signature does not verify"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(resident::VerifyContentSignature(c.key, c.path, c.body, c.signature, &error).has_value(),
                  c.error == nullptr)
            << c.what;
        if (c.error) {
            // The message starts with the path that was asked for, so the case under version 13
            // names that path and not the one it was signed for.
            EXPECT_EQ(error, c.path + ": " + c.error) << c.what;
        }
    }
}

TEST_F(ContentSigningTest, WithoutAKeyNothingIsSignedAndABadKeyFileWritesNothing) {
    ASSERT_EQ(Publish().status, 0);
    EXPECT_EQ(Tree(".sig"), std::set<std::string>{});
    // Clears the first, unsigned publish, so the last check speaks only of the run with the bad
    // key.
    fs::remove_all(out());
    testing_support::WriteFile(key(), "not a key\n");
    const auto run = Publish(" --key '" + key().string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("holds no private key"), std::string::npos) << run.output;
    // Not even the directory is made, so the key must be read before anything is written. Tree
    // can't be used here, as it throws on a missing directory.
    EXPECT_FALSE(fs::exists(out()));
}

} // namespace
