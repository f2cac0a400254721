// Runs a frame of an engine with the runtime's components and checks a runtime utility: the libraries link
// and work from the installed headers.
#include "engine/core/Engine.h"
#include "engine/core/Version.h"
#include "runtime/Components.h"
#include "runtime/platform/Util.h"

#include <cstdio>

int main() {
    engine::EngineSettings settings;
    settings.virtualTime = true;
    settings.app.packagePath = "package"; // below the working directory the test runs in
    settings.app.persistentDataPath = "data";
    settings.app.temporaryCachePath = "cache";
    engine::Engine eng(std::move(settings));
    resident::RegisterComponents(eng.Components());
    eng.RunFrame();
    const bool md5 = resident::Util::md5("abc") == "900150983cd24fb0d6963f7d28e17f72";
    std::printf("consumer: resident %.*s, md5 %s\n", static_cast<int>(engine::kVersion.size()), engine::kVersion.data(),
                md5 ? "ok" : "wrong");
    return md5 ? 0 : 1;
}
