/*
 * Checks that signed code modules and metadata images are accepted by the engine's HotCode
 * extension and that wrongly signed or malformed ones are refused. The fixture makes a fresh key
 * pair, gives HotCode the public half and signs bytes with the private half, so a test decides
 * what is wrong with its input. Loading a module fills the component registry, and templates
 * parsed afterwards can name the new types. The last two tests need no engine.
 */
#include "engine/hotcode/HotCode.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/hotcode/MetadataImage.h"
#include "tests/common/EngineFixture.h"

#include <fstream>
#include <iterator>

using namespace engine;
using testing_support::EngineTest;

namespace {

// A file that can't be opened gives an empty vector rather than an error, so the first test
// asserts that the module isn't empty.
std::vector<std::uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class HotCodeTest : public EngineTest {
protected:
    // Members are set up in this order before the constructor body runs, so the keys exist when
    // the public one is handed over.
    KeyPair keys = GenerateKeyPair();
    HotCode& hot = eng().Extension<HotCode>();
    std::vector<std::uint8_t> module = ReadAll(TEST_HOT_MODULE);
    HotCodeTest() { hot.SetPublicKey(keys.publicKey); }
    std::vector<std::uint8_t> SignatureOf(const std::vector<std::uint8_t>& bytes) {
        auto s = Sign(keys.privateKey, bytes);
        return {s.begin(), s.end()};
    }
};

TEST_F(HotCodeTest, ASignedModuleRegistersItsTypesForLaterTemplates) {
    ASSERT_FALSE(module.empty());
    std::string error;
    ASSERT_TRUE(hot.LoadModule(module, SignatureOf(module), &error)) << error;
    EXPECT_TRUE(eng().Components().Has("NextPage"));
    auto page = Template::Parse(R"({"name": "Page", "components": [{"type": "NextPage"}]})");
    ASSERT_TRUE(page);
    page->Instantiate();
    EXPECT_TRUE(log_.Contains("NextPage: the game logic runs"));
}

TEST_F(HotCodeTest, UnsignedAlteredOrUnkeyedModulesAreRefusedAndNothingRuns) {
    auto altered = module;
    // One flipped bit keeps the size the same, so only the signature can tell the two modules
    // apart.
    altered[altered.size() / 2] ^= 0x01;
    auto signature = SignatureOf(module);
    auto otherKeys = GenerateKeyPair();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes, sig;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"unsigned", module, {}, "not signed"},
        {"altered", altered, signature, "does not verify"},
        {"truncated signature", module, {signature.begin(), signature.begin() + 10}, "does not verify"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(hot.LoadModule(c.bytes, c.sig, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The module and its signature still match here; only the configured key is wrong.
    hot.SetPublicKey(otherKeys.publicKey);
    std::string error;
    EXPECT_FALSE(hot.LoadModule(module, signature, &error));
    EXPECT_EQ(hot.LoadedModules(), 0u);
    EXPECT_FALSE(eng().Components().Has("NextPage"));
}

TEST_F(HotCodeTest, MetadataImagesNeedAValidSignatureAndAWellFormedHeader) {
    auto image = WriteMetadataImage({"mscorlib.dll", {1, 2, 3}});
    EXPECT_EQ(hot.RegisterMetadata(image, SignatureOf(image), MetadataMode::SuperSet), MetadataResult::Ok);
    EXPECT_TRUE(hot.HasMetadata("mscorlib.dll"));
    EXPECT_EQ(hot.RegisterMetadata(image, SignatureOf(image), MetadataMode::SuperSet),
              MetadataResult::AlreadyRegistered);
    // The junk is properly signed, so the refusal must come from its format.
    std::vector<std::uint8_t> junk{'n', 'o', 'p', 'e'};
    EXPECT_EQ(hot.RegisterMetadata(junk, SignatureOf(junk), MetadataMode::SuperSet), MetadataResult::Malformed);
    // The reverse case: a well-formed image with the signature of a different one.
    auto other = WriteMetadataImage({"System.dll", {}});
    EXPECT_EQ(hot.RegisterMetadata(other, SignatureOf(image), MetadataMode::SuperSet), MetadataResult::BadSignature);
}

TEST(MetadataImageTest, EveryTruncationAndTrailingByteIsRejected) {
    auto image = WriteMetadataImage({"System.Core.dll", {9, 8, 7, 6}});
    auto read = ReadMetadataImage(image);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->library, "System.Core.dll");
    EXPECT_EQ(read->payload, (std::vector<std::uint8_t>{9, 8, 7, 6}));
    for (std::size_t n = 0; n < image.size(); ++n)
        EXPECT_FALSE(ReadMetadataImage(std::span(image).first(n))) << n;
    image.push_back(0);
    EXPECT_FALSE(ReadMetadataImage(image));
}

TEST(SignatureTest, KeysParseFromHexOnly) {
    auto pair = GenerateKeyPair();
    // A key of 32 bytes gives 64 digits; 63 digits, or 64 that aren't hex, must not parse.
    std::string hex = ToHex(pair.publicKey);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(ParsePublicKey(hex), pair.publicKey);
    EXPECT_FALSE(ParsePublicKey(hex.substr(1)));
    EXPECT_FALSE(ParsePublicKey(std::string(64, 'g')));
}

} // namespace
