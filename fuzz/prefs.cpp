// The preferences file in persistent data, read by a fresh engine at its first use.
#include "engine/io/Prefs.h"
#include "fuzz/FuzzSupport.h"

#include <filesystem>
#include <fstream>
#include <memory>

using engine::Prefs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto settings = fuzz_support::EngineSettings();
    const auto file = settings.app.persistentDataPath / std::string(Prefs::PrefsFileName);
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // engine reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    {
        // Scoped so that this engine is gone before the next one starts; the value checked at the
        // end must then come from the file, not from memory.
        engine::Engine eng(settings);
        Prefs::GetInt("launchCount");
        Prefs::GetFloat("volume");
        Prefs::GetString("name");
        Prefs::SetString("fuzz", "written");
        fuzz_support::Check(Prefs::Save(), "the store saves over whatever it read");
    }
    engine::Engine again(settings);
    fuzz_support::Check(Prefs::GetString("fuzz") == "written", "the saved store reads back");
    return 0;
}
