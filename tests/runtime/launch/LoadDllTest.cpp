/*
 * Runs the launch loader over a data folder with signed metadata images and one signed module,
 * then checks its log lines, the components that exist afterwards and the release number left on
 * disk. The fixture makes a key pair, gives the public half to the engine and writes the signed
 * files; a test may then remove, damage or re-sign some of them before it runs the loader. A later
 * launch is played by restarting the engine over the same folder, so the release record carries
 * over. The last test runs no loader: it calls the check before install with a lookup that prefers
 * staged files.
 */
#include "runtime/launch/LoadDll.h"

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/hotcode/HotCode.h"
#include "engine/hotcode/MetadataImage.h"
#include "engine/io/Files.h"
#include "runtime/config/CodeCheck.h"
#include "tests/common/EngineFixture.h"

#include <fstream>
#include <iterator>

using resident::LoadDll;
using testing_support::EngineTest;

namespace {

class LoadDllTest : public EngineTest {
protected:
    // Declared before the constructor body runs, which needs both the keys and the folder path.
    engine::KeyPair keys = engine::GenerateKeyPair();
    std::filesystem::path bytes = dataDir() / "bytes";

    // The module's unchanged content, kept so that a test can sign the same bytes again under
    // another release.
    std::vector<std::uint8_t> module;

    LoadDllTest() {
        // Must be set before RunLoader, as signatures are checked against this key; the private
        // half stays in the fixture for signing.
        eng().Extension<engine::HotCode>().SetPublicKey(keys.publicKey);
        std::filesystem::create_directories(bytes);
        for (auto& library : LoadDll::metadataLibraries)
            WriteSigned(bytes, library + ".bytes", engine::WriteMetadataImage({library, {1, 2, 3}}));
        // TEST_HOT_MODULE must name a readable file, since a stream that did not open simply
        // yields no bytes.
        std::ifstream in(TEST_HOT_MODULE, std::ios::binary);
        module.assign(std::istreambuf_iterator<char>(in), {});
        WriteSigned(bytes, LoadDll::kModuleFile, module);
    }
    // The file and its signature; release 0 is a plain signature.
    void WriteSigned(const std::filesystem::path& dir, const std::string& name,
                     const std::vector<std::uint8_t>& content, std::uint32_t release = 0) {
        // The temporary stream closes at the end of the statement, so the content is written out
        // before anything reads it. An existing file is truncated first.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        // A release above 0 is signed together with the application's identifier and a role: the
        // library name for a metadata image, kModuleRole for other content. With release 0 both
        // stay empty.
        const std::string app = release ? engine::Application::Current().identifier() : "";
        const auto image = engine::ReadMetadataImage(content);
        const std::string role = !release ? "" : image ? image->library : engine::kModuleRole;
        auto sig = engine::SignCode(keys.privateKey, content, {release, app, role});
        // The signature lies beside its file, so HotLogic.dll.bytes is paired with
        // HotLogic.dll.bytes.sig.
        std::ofstream(dir / (name + ".sig"), std::ios::binary)
            .write(reinterpret_cast<const char*>(sig.data()), static_cast<std::streamsize>(sig.size()));
    }
    // A launch on a fresh engine over the same data: what a device does on its next start.
    void Relaunch() {
        Restart({});
        // The first key went to the previous engine's extension, so the new engine needs it again
        // before the loader runs.
        eng().Extension<engine::HotCode>().SetPublicKey(keys.publicKey);
        RunLoader();
    }
    // Gives the raw text with its newline, so release 2 reads as "2\n"; "none" means there was no
    // record to read.
    std::string Record() const { return engine::ReadFile(dataDir() / LoadDll::kReleaseFile).value_or("none"); }
    // The loader as the launch page has it: inactive until the launch switches it on.
    void RunLoader() {
        auto* object = engine::SceneObject::Create("LoadDll");
        object->SetActive(false);
        object->AddComponent<LoadDll>();
        object->SetActive(true);
        // One frame carries the loader to its end, so tests can look at the log and the components
        // right after this returns.
        eng().RunFrame();
    }
    std::size_t MetadataLines() const {
        std::size_t n = 0;
        // A search from the back limited to position 0 matches at the start of the message or not
        // at all, so this adds 1 for each line with that prefix.
        for (auto& l : log_.lines())
            n += l.message.rfind("LoadDll>>> metadata ", 0) == 0;
        return n;
    }
};

TEST_F(LoadDllTest, AllFourFilesGiveThreeLinesThenTheModule) {
    RunLoader();
    EXPECT_EQ(MetadataLines(), 3u);
    EXPECT_TRUE(log_.Contains("LoadDll>>> metadata mscorlib.dll mode SuperSet result 0"));
    // NextPage is present after a good load and absent in the refused cases below, so it serves as
    // the sign that the module got in.
    EXPECT_TRUE(eng().Components().Has("NextPage"));
}

TEST_F(LoadDllTest, AMissingSecondImageEndsTheLoaderAfterOneLine) {
    // Just the image goes, its signature stays. The loader takes the libraries in order: index 0
    // has logged its line by then, and neither index 2 nor the module is reached.
    std::filesystem::remove(bytes / (LoadDll::metadataLibraries[1] + ".bytes"));
    RunLoader();
    EXPECT_EQ(MetadataLines(), 1u);
    EXPECT_TRUE(log_.Contains("cannot read"));
    EXPECT_FALSE(eng().Components().Has("NextPage"));
    EXPECT_FALSE(eng().Extension<engine::HotCode>().HasMetadata(LoadDll::metadataLibraries[2]));
}

TEST_F(LoadDllTest, ATamperedModuleIsRefusedAndNothingOfItRuns) {
    std::fstream f(bytes / LoadDll::kModuleFile, std::ios::in | std::ios::out | std::ios::binary);
    // Replaces one byte in place and keeps the length and the old signature. The module must be
    // longer than 200 bytes and hold a different value there, or its content would not change.
    f.seekp(200);
    f.put('\x5a');
    // Closed before the loader starts, so that the changed byte has reached the file.
    f.close();
    RunLoader();
    EXPECT_TRUE(log_.Contains("LoadDll>>> the module's signature does not verify: refused"));
    EXPECT_FALSE(eng().Components().Has("NextPage"));
}

TEST_F(LoadDllTest, TheHighestReleaseLoadedIsKeptAndAnOlderOneIsRefused) {
    WriteSigned(bytes, LoadDll::kModuleFile, module, 2);
    RunLoader();
    EXPECT_TRUE(log_.Contains("LoadDll>>> game logic loaded, release 2"));
    EXPECT_EQ(Record(), "2\n");

    // The bytes are the same and the signature is valid; just the signed number drops, so the
    // refusal comes from comparing 1 with the recorded 2.
    WriteSigned(bytes, LoadDll::kModuleFile, module, 1);
    Relaunch();
    EXPECT_TRUE(log_.Contains(
        "LoadDll>>> the module's release 1 is older than release 2, which this device has loaded: refused"));
    EXPECT_FALSE(eng().Components().Has("NextPage"));
    // A plain signature is release 0: no way around the rule either.
    WriteSigned(bytes, LoadDll::kModuleFile, module);
    Relaunch();
    EXPECT_FALSE(eng().Components().Has("NextPage"));
    EXPECT_EQ(Record(), "2\n");

    // The two refusals left the record at 2, so release 3 is newer: it loads and raises the
    // record.
    WriteSigned(bytes, LoadDll::kModuleFile, module, 3);
    Relaunch();
    EXPECT_TRUE(eng().Components().Has("NextPage"));
    EXPECT_EQ(Record(), "3\n");
}

TEST_F(LoadDllTest, ADamagedReleaseRecordIsResetWithAnErrorLine) {
    // The text is no number, yet the launch goes on: the record counts as 0, and the plainly
    // signed module, release 0, is not older than that.
    ASSERT_TRUE(engine::WriteFileAtomic(dataDir() / LoadDll::kReleaseFile, "seven"));
    RunLoader();
    EXPECT_TRUE(log_.Contains("holds no release number: reset to 0"));
    EXPECT_TRUE(eng().Components().Has("NextPage"));
}

TEST_F(LoadDllTest, TheCheckBeforeInstallReadsStagedFilesOverInstalledOnes) {
    // Written by hand, so that the check has a release to compare with although no loader runs in
    // this test.
    ASSERT_TRUE(engine::WriteFileAtomic(dataDir() / LoadDll::kReleaseFile, "2\n"));
    const auto staged = dataDir() / "staged";
    std::filesystem::create_directories(staged);
    // The update brings only the module and its signature; the images stay as installed.
    auto locate = [&](const std::string& path) {
        // Just the file name is looked up among the staged files: "bytes/HotLogic.dll.bytes"
        // becomes staged/HotLogic.dll.bytes if that exists, and otherwise the full path is taken
        // under the data folder.
        const auto name = std::filesystem::path(path).filename();
        return std::filesystem::exists(staged / name) ? staged / name : dataDir() / path;
    };
    // A content path and a signature path for each library and for the module: with three
    // libraries, 2 * (3 + 1) = 8.
    EXPECT_EQ(resident::CodeFilePaths().size(), 2 * (LoadDll::metadataLibraries.size() + 1));
    EXPECT_EQ(resident::CodeFilePaths().back(), "bytes/HotLogic.dll.bytes.sig");

    WriteSigned(staged, LoadDll::kModuleFile, module, 1);
    std::string error;
    EXPECT_FALSE(resident::CheckCodeBeforeInstall(locate, resident::DeviceCodeTrust(), &error));
    // The message starts with the path that was read, which shows that the staged copy was chosen
    // over the installed one.
    EXPECT_EQ(error, (staged / LoadDll::kModuleFile).string() +
                         ": the module's release 1 is older than release 2, which this device has loaded: refused");

    // A release equal to the recorded one passes; it takes a lower number to be refused.
    WriteSigned(staged, LoadDll::kModuleFile, module, 2);
    EXPECT_TRUE(resident::CheckCodeBeforeInstall(locate, resident::DeviceCodeTrust(), &error)) << error;

    // Without a staged signature the installed one is read: the plain signature of the same bytes, release 0.
    std::filesystem::remove(staged / (std::string(LoadDll::kModuleFile) + ".sig"));
    EXPECT_FALSE(resident::CheckCodeBeforeInstall(locate, resident::DeviceCodeTrust(), &error));
    EXPECT_NE(error.find("the module's release 0 is older than release 2"), std::string::npos) << error;
}

} // namespace
