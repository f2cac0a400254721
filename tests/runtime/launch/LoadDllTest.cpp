#include "runtime/launch/LoadDll.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/hotcode/HotCode.h"
#include "engine/hotcode/MetadataImage.h"
#include "tests/common/EngineFixture.h"

#include <fstream>
#include <iterator>

using resident::LoadDll;
using testing_support::EngineTest;

namespace {

class LoadDllTest : public EngineTest {
protected:
    engine::KeyPair keys = engine::GenerateKeyPair();
    std::filesystem::path bytes = dataDir() / "bytes";

    LoadDllTest() {
        eng().Extension<engine::HotCode>().SetPublicKey(keys.publicKey);
        std::filesystem::create_directories(bytes);
        for (auto& library : LoadDll::metadataLibraries)
            WriteSigned(library + ".bytes", engine::WriteMetadataImage({library, {1, 2, 3}}));
        std::ifstream in(TEST_HOT_MODULE, std::ios::binary);
        WriteSigned(LoadDll::kModuleFile, {std::istreambuf_iterator<char>(in), {}});
    }
    void WriteSigned(const std::string& name, const std::vector<std::uint8_t>& content) {
        std::ofstream(bytes / name, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                            static_cast<std::streamsize>(content.size()));
        auto sig = engine::Sign(keys.privateKey, content);
        std::ofstream(bytes / (name + ".sig"), std::ios::binary)
            .write(reinterpret_cast<const char*>(sig.data()), static_cast<std::streamsize>(sig.size()));
    }
    // The loader as the launch page has it: inactive until the launch switches it on.
    void RunLoader() {
        auto* object = engine::SceneObject::Create("LoadDll");
        object->SetActive(false);
        object->AddComponent<LoadDll>();
        object->SetActive(true);
        eng().RunFrame();
    }
    std::size_t MetadataLines() const {
        std::size_t n = 0;
        for (auto& l : log_.lines())
            n += l.message.rfind("LoadDll>>> metadata ", 0) == 0;
        return n;
    }
};

TEST_F(LoadDllTest, AllFourFilesGiveThreeLinesThenTheModule) {
    RunLoader();
    EXPECT_EQ(MetadataLines(), 3u);
    EXPECT_TRUE(log_.Contains("LoadDll>>> metadata mscorlib.dll mode SuperSet result 0"));
    EXPECT_TRUE(eng().Components().Has("NextPage"));
}

TEST_F(LoadDllTest, AMissingSecondImageEndsTheLoaderAfterOneLine) {
    std::filesystem::remove(bytes / (LoadDll::metadataLibraries[1] + ".bytes"));
    RunLoader();
    EXPECT_EQ(MetadataLines(), 1u);
    EXPECT_TRUE(log_.Contains("cannot read"));
    EXPECT_FALSE(eng().Components().Has("NextPage"));
    EXPECT_FALSE(eng().Extension<engine::HotCode>().HasMetadata(LoadDll::metadataLibraries[2]));
}

TEST_F(LoadDllTest, ATamperedModuleIsRefusedAndNothingOfItRuns) {
    std::fstream f(bytes / LoadDll::kModuleFile, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(200);
    f.put('\x5a');
    f.close();
    RunLoader();
    EXPECT_TRUE(log_.Contains("LoadDll>>> the module's signature does not verify: refused"));
    EXPECT_FALSE(eng().Components().Has("NextPage"));
}

} // namespace
