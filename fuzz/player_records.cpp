// The player records as stored in the key-value store ("creatplayerconfig"), and one record as the game
// hands it over.
#include "fuzz/FuzzSupport.h"
#include "runtime/assets/SQLite.h"
#include "runtime/platform/Util.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

using resident::Util;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::TheEngine();
    const std::string text(fuzz_support::Text(data, size));
    auto& store = SQLiteExtension::SQLite::Instance();
    store.SetValue(Util::MainTable, Util::PlayerConfigKey, text);
    try {
        Util::RefreshPlayerMsg({{"index", "1"}, {"name", "Ann"}}, size % 2 == 0);
        const auto stored = store.GetValue(Util::MainTable, Util::PlayerConfigKey, "");
        fuzz_support::Check(stored && nlohmann::json::parse(*stored, nullptr, false).is_array(),
                            "the records stay a JSON array");
    } catch (const std::invalid_argument&) {
        // stored text that is no JSON array
    }
    try {
        Util::DictionaryToJson(Util::JsonToDictionary(text));
    } catch (const std::invalid_argument&) {
        // no JSON object of texts, numbers and booleans
    }
    return 0;
}
