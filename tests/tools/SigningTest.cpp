// packer keygen, sign and metadata, driven through the command line and checked with the hot-code runtime
// that loads what they make.
#include "engine/core/Version.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/HotCode.h"
#include "engine/hotcode/MetadataImage.h"
#include "tests/common/Command.h"
#include "tests/common/EngineFixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using testing_support::RunCommand;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The same contents as unsigned bytes, the form in which the runtime's checks take them. The
// conversion keeps the bit pattern of bytes above 127.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
    const auto text = Read(path);
    return {text.begin(), text.end()};
}
// The temporary stream closes at the end of the statement, so the file is complete before a packer
// run reads it. Folders are not created; a test has to make them first.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the packer program built at PACKER_PATH as a separate process. The names a test uses are
// resolved below root_, so the keys, inputs and signatures of one test lie together.
class SigningTest : public testing_support::EngineTest {
protected:
    testing_support::CommandRun Packer(const std::string& arguments) {
        return RunCommand(std::string(PACKER_PATH) + " " + arguments);
    }
    fs::path In(const std::string& name) const { return root_.path() / name; }
    // Single quotes keep a path with spaces one word for the shell; the path must not contain a
    // single quote itself.
    std::string Quoted(const std::string& name) const { return "'" + In(name).string() + "'"; }

    // A key pair made by packer keygen: the public key as the runtime parses it.
    engine::PublicKey Keygen() {
        const auto run = Packer("keygen " + Quoted("dressup.key") + " --public " + Quoted("dressup.pub"));
        EXPECT_EQ(run.status, 0) << run.output;
        // The key is the first line of the output, in hex; what follows it is for people and is
        // cut off.
        auto key = engine::ParsePublicKey(run.output.substr(0, run.output.find('\n')));
        EXPECT_TRUE(key) << run.output;
        // Falls back to a default key so that the caller can go on; the failure is already
        // recorded.
        return key.value_or(engine::PublicKey{});
    }
};

TEST_F(SigningTest, KeygenWritesAnOwnerOnlyPrivateKeyAndNeverReplacesIt) {
    const auto key = Keygen();
    EXPECT_EQ(Read(In("dressup.pub")), engine::ToHex(key) + "\n");
    const std::string privateKey = Read(In("dressup.key"));
    // Only the first 64 characters are the key, so what follows them in the file, such as a line
    // end, is left out.
    EXPECT_TRUE(engine::ParsePrivateKey(privateKey.substr(0, 64))) << privateKey;
    struct stat st {};
    ASSERT_EQ(::stat(In("dressup.key").c_str(), &st), 0);
    // The mask removes the file type bits. 0600 is read and write for the owner and nothing for
    // anybody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second run on the same path has to fail and leave the file alone: a new private key would
    // no longer match the public key already handed out.
    const auto again = Packer("keygen " + Quoted("dressup.key"));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("exists"), std::string::npos) << again.output;
    EXPECT_EQ(Read(In("dressup.key")), privateKey);
}

// Follows the order of real use: build the image, sign it together with a module, then let the
// runtime check both. Signing comes last because a signature covers the bytes of the finished
// file.
TEST_F(SigningTest, SignedModulesAndMetadataImagesLoadAndAlteredOnesAreRefused) {
    const auto key = Keygen();
    auto& hot = eng().Extension<engine::HotCode>();
    hot.SetPublicKey(key);
    Write(In("payload"), "metadata of mscorlib");
    ASSERT_EQ(
        Packer("metadata mscorlib.dll --payload " + Quoted("payload") + " -o " + Quoted("mscorlib.dll.bytes")).status,
        0);
    // Any bytes will do, since signing and VerifySignature look at the contents as plain data.
    Write(In("HotLogic.dll.bytes"), "not really a module");
    const auto sign = Packer("sign --key " + Quoted("dressup.key") + " " + Quoted("mscorlib.dll.bytes") + " " +
                             Quoted("HotLogic.dll.bytes"));
    ASSERT_EQ(sign.status, 0) << sign.output;

    const auto image = Bytes(In("mscorlib.dll.bytes"));
    const auto parsed = engine::ReadMetadataImage(image);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->library, "mscorlib.dll");
    EXPECT_EQ(std::string(parsed->payload.begin(), parsed->payload.end()), "metadata of mscorlib");
    EXPECT_EQ(hot.RegisterMetadata(image, Bytes(In("mscorlib.dll.bytes.sig")), engine::MetadataMode::SuperSet),
              engine::MetadataResult::Ok);
    EXPECT_TRUE(engine::VerifySignature(key, Bytes(In("HotLogic.dll.bytes")), Bytes(In("HotLogic.dll.bytes.sig"))));

    auto altered = Bytes(In("HotLogic.dll.bytes"));
    // Flips a single bit and keeps the length. Byte 3 of "not really a module" is a space, 0x20,
    // which becomes 0.
    altered[3] ^= 0x20;
    EXPECT_FALSE(engine::VerifySignature(key, altered, Bytes(In("HotLogic.dll.bytes.sig"))));
}

TEST_F(SigningTest, ReleaseSignaturesCarryTheReleaseAndTheApp) {
    const auto key = Keygen();
    Write(In("HotLogic.dll.bytes"), "release three");
    const auto sign = Packer("sign --key " + Quoted("dressup.key") + " --release 3 --app-id com.example.dressup " +
                             Quoted("HotLogic.dll.bytes"));
    ASSERT_EQ(sign.status, 0) << sign.output;
    // No role was given on the command line, yet the report names one: sign settles on "module"
    // for this file, and the signature must carry the same role below.
    EXPECT_NE(sign.output.find("(release 3 of com.example.dressup, as module)"), std::string::npos) << sign.output;
    std::string error;
    EXPECT_EQ(engine::VerifyCode(key, Bytes(In("HotLogic.dll.bytes")), Bytes(In("HotLogic.dll.bytes.sig")), &error),
              (engine::CodeRelease{3, "com.example.dressup", engine::kModuleRole}))
        << error;
}

TEST_F(SigningTest, FaultsFailWithoutWritingAnything) {
    Keygen();
    Write(In("module"), "code");
    Write(In("notakey"), "0123");
    // `what` labels a failing case in the test's output, `says` is a part of the message the user
    // must see.
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        const char* says;
    };
    // Status 2 goes with a command line that is wrong in itself, including one that names a
    // missing file; status 1 goes with what the command turns down afterwards, such as a key file
    // holding only "0123".
    const std::vector<Case> cases = {
        {"key file without a key", "sign -k " + Quoted("notakey") + " " + Quoted("module"), 1, "holds no private key"},
        {"missing file among others",
         "sign -k " + Quoted("dressup.key") + " " + Quoted("module") + " " + Quoted("absent"), 2, "absent"},
        {"library without .dll", "metadata mscorlib -o " + Quoted("image"), 1, "not a library file name"},
        {"library with a path", "metadata ../x.dll -o " + Quoted("image"), 1, "not a library file name"},
        {"no private key file named", "keygen", 2, "private-key"},
        {"sign without a key", "sign " + Quoted("module"), 2, "--key"},
        {"release 0", "sign -k " + Quoted("dressup.key") + " --release 0 --app-id a " + Quoted("module"), 2,
         "--release"},
        {"release without the app", "sign -k " + Quoted("dressup.key") + " --release 2 " + Quoted("module"), 2,
         "--app-id"},
    };
    for (const auto& c : cases) {
        const auto run = Packer(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    }
    // One case names the good module before the absent file, so this also shows that nothing is
    // signed until the inputs have been checked.
    EXPECT_FALSE(fs::exists(In("module.sig")));
    EXPECT_FALSE(fs::exists(In("image")));
    // Help succeeds even though the required key file is not named.
    EXPECT_EQ(Packer("keygen --help").status, 0);
}

// The two traps of a first use: a key folder that does not exist yet, and `sign K dir/*` naming the
// signatures of an earlier run.
TEST_F(SigningTest, KeygenMakesTheKeysFolderAndSignSkipsSignatures) {
    const auto keygen = Packer("keygen " + Quoted("keys/new/dressup.key") + " --public " + Quoted("pub/dressup.pub"));
    ASSERT_EQ(keygen.status, 0) << keygen.output;
    EXPECT_TRUE(fs::exists(In("keys/new/dressup.key")));
    EXPECT_TRUE(fs::exists(In("pub/dressup.pub")));

    fs::create_directory(In("code"));
    Write(In("code/a.bytes"), "a");
    Write(In("code/b.bytes"), "b");
    const std::string key = "sign --key " + Quoted("keys/new/dressup.key") + " ";
    ASSERT_EQ(Packer(key + Quoted("code/a.bytes") + " " + Quoted("code/b.bytes")).status, 0);
    const std::string signature = Read(In("code/a.bytes.sig"));
    // The star stays outside the quotes so that the shell expands it, here to a.bytes,
    // a.bytes.sig, b.bytes and b.bytes.sig.
    const auto again = Packer(key + Quoted("code") + "/*");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(fs::exists(In("code/a.bytes.sig.sig")));
    EXPECT_FALSE(fs::exists(In("code/b.bytes.sig.sig")));
    // Signing the same bytes again with the same key leaves an equal signature.
    EXPECT_EQ(Read(In("code/a.bytes.sig")), signature);
    EXPECT_EQ(Packer(key + Quoted("code") + "/*.sig").status, 1); // nothing left to sign
}

TEST_F(SigningTest, VersionAndUsageErrors) {
    const auto version = Packer("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "packer " + std::string(engine::kVersion) + "\n");
    // Among these are no subcommand at all, an unknown word, missing arguments and an unknown
    // option; each must end with the usage line.
    for (const char* arguments : {"", "frobnicate", "sign", "verify", "publish --dry-run"}) {
        const auto run = Packer(arguments);
        EXPECT_EQ(run.status, 2) << arguments << ": " << run.output;
        EXPECT_NE(run.output.find("Usage: packer"), std::string::npos) << arguments << ": " << run.output;
    }
}

} // namespace
