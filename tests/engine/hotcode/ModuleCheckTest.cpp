// Release signatures and the one rule for code: key, app and a release that only goes up, on bytes and on files.
#include "engine/hotcode/ModuleCheck.h"
#include "engine/core/Template.h"
#include "engine/hotcode/HotCode.h"
#include "engine/hotcode/MetadataImage.h"
#include "engine/io/Files.h"
#include "tests/common/EngineFixture.h"

#include <fstream>
#include <iterator>

using namespace engine;

namespace {

constexpr const char* kApp = "com.example.dressup";

// A file that can't be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A failed ASSERT leaves only this helper: the test is marked as failed, but its body carries on.
void WriteAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

TEST(CodeSignatureTest, ReleaseAndPlainSignaturesCarryWhatWasSigned) {
    const auto keys = GenerateKeyPair();
    const std::vector<std::uint8_t> code{1, 2, 3, 4, 5};
    std::string error;
    // A successful check hands back the release, app and role that were signed, so callers can
    // judge them without a separate source.
    EXPECT_EQ(VerifyCode(keys.publicKey, code, SignCode(keys.privateKey, code, {7, kApp, kModuleRole}), &error),
              (CodeRelease{7, kApp, kModuleRole}))
        << error;
    // An empty CodeRelease yields the bare 64-byte signature with no header, and it verifies as
    // the default release.
    const auto plain = SignCode(keys.privateKey, code, {});
    EXPECT_EQ(plain.size(), 64u); // what earlier tools wrote, and still verify
    EXPECT_EQ(VerifyCode(keys.publicKey, code, plain, &error), CodeRelease{}) << error;
    // A numbered release must name both its app and its role; leaving out either one throws
    // instead of signing.
    EXPECT_THROW(SignCode(keys.privateKey, code, {1, "", kModuleRole}), std::invalid_argument);
    EXPECT_THROW(SignCode(keys.privateKey, code, {1, kApp, ""}), std::invalid_argument);
}

TEST(CodeSignatureTest, EveryTruncationOrChangedHeaderByteIsRefused) {
    const auto keys = GenerateKeyPair();
    const std::vector<std::uint8_t> code{9, 8, 7};
    const auto file = SignCode(keys.privateKey, code, {3, "app", kModuleRole});
    std::string error;
    // Covers each proper prefix, from no bytes to one short of the whole. That includes n = 64,
    // the length of a plain signature, so a cut file must not pass for one.
    for (std::size_t n = 0; n < file.size(); ++n)
        EXPECT_FALSE(VerifyCode(keys.publicKey, code, std::span(file).first(n), &error)) << n;
    // The release number, the app id, the role, a signature byte: the header is signed with the code.
    for (std::size_t at : {std::size_t{6}, std::size_t{12}, std::size_t{17}, file.size() - 1}) {
        auto changed = file;
        // Flipping one bit keeps the length the same, so the refusal comes from the signature, as
        // the exact message below confirms.
        changed[at] ^= 0x01;
        EXPECT_FALSE(VerifyCode(keys.publicKey, code, changed, &error)) << at;
        EXPECT_EQ(error, "signature does not verify");
    }
    auto longer = file;
    // Extra bytes at the end count as well: the signature has to fit its length exactly.
    longer.push_back(0);
    EXPECT_FALSE(VerifyCode(keys.publicKey, code, longer, &error));
    // An empty signature has its own message, which tells an unsigned file from a wrongly signed
    // one.
    EXPECT_FALSE(VerifyCode(keys.publicKey, code, {}, &error));
    EXPECT_EQ(error, "not signed");
}

TEST(ModuleCheckTest, KeyAppAndReleaseDecide) {
    const auto keys = GenerateKeyPair(), other = GenerateKeyPair();
    std::vector<std::uint8_t> module(300, 0x42);
    // Differs from the module by a single bit, and is paired below with a signature made over the
    // unaltered bytes.
    auto altered = module;
    altered[150] ^= 0x01;
    // The release floor is 5: the same release 5 and the newer 6 pass, while 4 is refused.
    const CodeTrust trust{keys.publicKey, kApp, 5};
    struct Case {
        const char* what;
        CodeTrust trust;
        std::vector<std::uint8_t> bytes, signature;
        const char* error; // nullptr: accepted
    };
    // A plain signature counts as release 0, so it passes while the floor is 0 and fails once it
    // is 5. The case for another app uses release 9 to show that a high number does not make up
    // for the wrong app.
    const Case cases[] = {
        {"the same release", trust, module, SignCode(keys.privateKey, module, {5, kApp, kModuleRole}), nullptr},
        {"a newer release", trust, module, SignCode(keys.privateKey, module, {6, kApp, kModuleRole}), nullptr},
        {"a plain signature on a fresh device",
         {keys.publicKey, kApp, 0},
         module,
         SignCode(keys.privateKey, module, {}),
         nullptr},
        {"an older release", trust, module, SignCode(keys.privateKey, module, {4, kApp, kModuleRole}),
         "the module's release 4 is older than release 5, which this device has loaded: refused"},
        {"a plain signature after a release", trust, module, SignCode(keys.privateKey, module, {}),
         "the module's release 0 is older than release 5, which this device has loaded: refused"},
        {"another app", trust, module, SignCode(keys.privateKey, module, {9, "com.example.other", kModuleRole}),
         "the module is signed for the app com.example.other, not com.example.dressup: refused"},
        {"altered bytes", trust, altered, SignCode(keys.privateKey, module, {6, kApp, kModuleRole}),
         "the module's signature does not verify: refused"},
        {"another key", trust, module, SignCode(other.privateKey, module, {6, kApp, kModuleRole}),
         "the module's signature does not verify: refused"},
        {"an image's signature", trust, module, SignCode(keys.privateKey, module, {6, kApp, "mscorlib.dll"}),
         "the module is signed as mscorlib.dll: refused"},
        {"no signature", trust, module, {}, "the module is not signed: refused"},
        {"no key",
         {std::nullopt, kApp, 0},
         module,
         SignCode(keys.privateKey, module, {6, kApp, kModuleRole}),
         "no module key is configured: the module is refused"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so a message from one case can't satisfy the next.
        std::string error;
        const auto release = CheckModule(c.trust, c.bytes, c.signature, &error);
        EXPECT_EQ(release.has_value(), c.error == nullptr) << c.what << ": " << error;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

// Works on a module and one metadata image on disk. Members are initialised in the order written,
// so dir must stay above files, and keys above trust. The constructor body then writes a sound
// set, which each test spoils in its own way.
class CodeFilesTest : public testing_support::EngineTest {
protected:
    KeyPair keys = GenerateKeyPair();
    std::filesystem::path dir = dataDir() / "staged";
    CodeFiles files{dir / "HotLogic.dll.bytes",
                    dir / "HotLogic.dll.bytes.sig",
                    {{dir / "mscorlib.dll.bytes", dir / "mscorlib.dll.bytes.sig"}}};
    // The floor equals the release that WriteSound signs with, so the sound files only just pass.
    CodeTrust trust{keys.publicKey, kApp, 2};
    std::vector<std::uint8_t> imageBytes = WriteMetadataImage({"mscorlib.dll", {1, 2}});

    CodeFilesTest() {
        std::filesystem::create_directories(dir);
        WriteSound();
    }
    // Signs the image under its library's name and the module under the module role. Calling it
    // again undoes whatever a test did to either file.
    void WriteSound() {
        Write(files.metadataImages[0].first, imageBytes, {2, kApp, "mscorlib.dll"});
        Write(files.module, std::vector<std::uint8_t>(100, 7), {2, kApp, kModuleRole});
    }
    // Signs the bytes it writes, so the pair always matches. The ".sig" ending has to agree with
    // the signature paths in files.
    void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, const CodeRelease& release) {
        WriteAll(path, bytes);
        WriteAll(path.string() + ".sig", SignCode(keys.privateKey, bytes, release));
    }
    // Expects the check to fail and returns the reason, so that tests can compare the whole
    // message.
    std::string Refusal() {
        std::string error;
        EXPECT_FALSE(CheckCodeFiles(files, trust, &error));
        return error;
    }
};

TEST_F(CodeFilesTest, CodeThatWouldLoadPasses) {
    std::string error;
    EXPECT_TRUE(CheckCodeFiles(files, trust, &error)) << error;
}

TEST_F(CodeFilesTest, EachFileThatWouldNotLoadIsNamedWithItsReason) {
    const std::string module = files.module.string(), image = files.metadataImages[0].first.string();
    Write(files.module, std::vector<std::uint8_t>(100, 7), {1, kApp, kModuleRole});
    EXPECT_EQ(Refusal(),
              module + ": the module's release 1 is older than release 2, which this device has loaded: refused");

    auto bytes = ReadAll(files.module);
    // Signed properly first, then overwritten through WriteAll, which leaves the signature file
    // alone and so makes the two disagree.
    Write(files.module, bytes, {3, kApp, kModuleRole});
    bytes[10] ^= 0x01;
    WriteAll(files.module, bytes);
    EXPECT_EQ(Refusal(), module + ": the module's signature does not verify: refused");

    std::filesystem::remove(files.module);
    // Only the start is compared, which is what rfind at position 0 does: the message must begin
    // with the module's path, whatever reason follows.
    EXPECT_EQ(Refusal().rfind(module + ": ", 0), 0u);

    // The module is still missing from here on, yet the image is what gets reported, so images are
    // checked before the module. The signature is valid here, which leaves the content as the
    // reason.
    Write(files.metadataImages[0].first, {'j', 'u', 'n', 'k'}, {2, kApp, "mscorlib.dll"});
    EXPECT_EQ(Refusal(), image + ": the metadata image mscorlib.dll.bytes is malformed: refused");

    // The image still holds junk, but the missing signature is reported first: content is looked
    // at only after the signature.
    std::filesystem::remove(files.metadataImages[0].second);
    EXPECT_EQ(Refusal(), image + ": the metadata image mscorlib.dll.bytes is not signed: refused");
}

// Each file here is properly signed with the right key but stands in the wrong place. A release
// signature gives that away by its role. A plain one carries no role, so the content has to: a
// module that is a metadata image, or an image that holds another library.
TEST_F(CodeFilesTest, AStudioSignedFileInAnotherFilesPlaceIsRefused) {
    const std::string module = files.module.string(), slot = files.metadataImages[0].first.string();
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::vector<std::uint8_t> bytes;
        CodeRelease release;
        std::string error;
    };
    const Case cases[] = {
        {"the image with its signature as the module",
         files.module,
         imageBytes,
         {3, kApp, "mscorlib.dll"},
         module + ": the module is signed as mscorlib.dll: refused"},
        {"an image signed by earlier tools as the module",
         files.module,
         imageBytes,
         {},
         module + ": the module is a metadata image: refused"},
        {"the module as an image",
         files.metadataImages[0].first,
         std::vector<std::uint8_t>(100, 7),
         {3, kApp, kModuleRole},
         slot + ": the metadata image mscorlib.dll.bytes is signed as module: refused"},
        {"another library's image",
         files.metadataImages[0].first,
         WriteMetadataImage({"System.dll", {}}),
         {3, kApp, "System.dll"},
         slot + ": the metadata image mscorlib.dll.bytes is signed as System.dll: refused"},
        {"another library's image signed by earlier tools",
         files.metadataImages[0].first,
         WriteMetadataImage({"System.dll", {}}),
         {},
         slot + ": the metadata image mscorlib.dll.bytes holds System.dll: refused"},
    };
    // Plain signatures count as release 0, so under the floor of 2 the plainly signed module would
    // be refused for its age and not for its content.
    trust.minimumRelease = 0;
    for (const auto& c : cases) {
        // Restores both files, so that only the current case's file is wrong.
        WriteSound();
        Write(c.path, c.bytes, c.release);
        EXPECT_EQ(Refusal(), c.error) << c.what;
    }
}

// Runs a real module through HotCode. The key is set in the constructor body because keys and hot
// are members, and exist only once the base class has started the engine.
class HotCodeReleaseTest : public testing_support::EngineTest {
protected:
    HotCodeReleaseTest() : EngineTest(App()) { hot.SetPublicKey(keys.publicKey); }
    // Static because it is called to build the base class's argument, before this object's own
    // members exist.
    static ApplicationSettings App() {
        ApplicationSettings app;
        app.identifier = kApp;
        return app;
    }
    KeyPair keys = GenerateKeyPair();
    HotCode& hot = eng().Extension<HotCode>();
    std::vector<std::uint8_t> module = ReadAll(TEST_HOT_MODULE);
};

TEST_F(HotCodeReleaseTest, AModuleBelowTheReleaseFloorOrForAnotherAppNeverRuns) {
    hot.SetMinimumRelease(3);
    std::string error;
    EXPECT_FALSE(hot.LoadModule(module, SignCode(keys.privateKey, module, {2, kApp, kModuleRole}), &error));
    EXPECT_EQ(error, "the module's release 2 is older than release 3, which this device has loaded: refused");
    EXPECT_FALSE(
        hot.LoadModule(module, SignCode(keys.privateKey, module, {4, "com.example.other", kModuleRole}), &error));
    // A refused module leaves nothing behind: no release is recorded, and NextPage, which the
    // module's HotModuleRegister would add, stays unknown.
    EXPECT_FALSE(hot.LoadedRelease());
    EXPECT_FALSE(eng().Components().Has("NextPage"));

    // The same bytes as before, so the signature alone makes the difference: release 4 is above
    // the floor of 3 and the app matches.
    ASSERT_TRUE(hot.LoadModule(module, SignCode(keys.privateKey, module, {4, kApp, kModuleRole}), &error)) << error;
    EXPECT_EQ(hot.LoadedRelease(), 4u);
    EXPECT_TRUE(eng().Components().Has("NextPage"));
}

TEST_F(HotCodeReleaseTest, MetadataImagesTakeBothSignatureFormsButOnlyForThisApp) {
    auto image = WriteMetadataImage({"System.dll", {}});
    // One image is tried three times: signed for another app, signed under another library's name,
    // then signed correctly. The refusals do not count against the later valid attempt.
    EXPECT_EQ(hot.RegisterMetadata(image, SignCode(keys.privateKey, image, {1, "com.example.other", "System.dll"}),
                                   MetadataMode::SuperSet),
              MetadataResult::BadSignature);
    EXPECT_EQ(hot.RegisterMetadata(image, SignCode(keys.privateKey, image, {1, kApp, "mscorlib.dll"}),
                                   MetadataMode::SuperSet),
              MetadataResult::BadSignature);
    EXPECT_EQ(
        hot.RegisterMetadata(image, SignCode(keys.privateKey, image, {1, kApp, "System.dll"}), MetadataMode::SuperSet),
        MetadataResult::Ok);
    auto plain = WriteMetadataImage({"mscorlib.dll", {}});
    EXPECT_EQ(hot.RegisterMetadata(plain, SignCode(keys.privateKey, plain, {}), MetadataMode::SuperSet),
              MetadataResult::Ok);
}

} // namespace
