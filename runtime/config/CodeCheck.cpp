#include "runtime/config/CodeCheck.h"

#include "engine/core/Engine.h"
#include "engine/hotcode/HotCode.h"
#include "runtime/config/ModuleFiles.h"

namespace resident {
namespace {

constexpr const char* kBytesFolder = "bytes/";

} // namespace

std::vector<std::string> CodeFilePaths() {
    std::vector<std::string> paths;
    auto add = [&](const std::string& file) {
        paths.push_back(kBytesFolder + file);
        paths.push_back(kBytesFolder + file + ModuleFiles::kSignatureExtension);
    };
    for (const auto& library : ModuleFiles::metadataLibraries)
        add(library + ".bytes");
    add(ModuleFiles::kModuleFile);
    return paths;
}

engine::CodeTrust DeviceCodeTrust() {
    engine::CodeTrust trust = engine::Engine::Current().Extension<engine::HotCode>().Trust();
    trust.minimumRelease = ModuleFiles::HighestLoadedRelease();
    return trust;
}

bool CheckCodeBeforeInstall(const std::function<std::filesystem::path(const std::string&)>& locate,
                            const engine::CodeTrust& trust, std::string* error) {
    const auto paths = CodeFilePaths();
    engine::CodeFiles files;
    for (std::size_t i = 0; i + 2 < paths.size(); i += 2)
        files.metadataImages.emplace_back(locate(paths[i]), locate(paths[i + 1]));
    files.module = locate(paths[paths.size() - 2]);
    files.moduleSignature = locate(paths.back());
    return engine::CheckCodeFiles(files, trust, error);
}

} // namespace resident
