// Util: the game's state in the key-value store (table "mainapp").
#include "runtime/platform/Util.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "runtime/assets/SQLite.h"
#include "runtime/platform/OrderedJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace resident {
namespace {

using Json = nlohmann::ordered_json;

SQLiteExtension::SQLite& Store() {
    return SQLiteExtension::SQLite::Instance();
}

// A text index is returned without quotes and other JSON is dumped, so 3 and "3" both give 3 and
// count as the same player. A record without an index gives an empty text, which matches only
// entries whose text is empty too.
std::string IndexText(const Json& record) {
    auto it = record.find("index");
    if (it == record.end())
        return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

} // namespace

bool Util::gGetAudioIsOn() {
    return Store().GetValue(MainTable, AudioToggleKey, true);
}

bool Util::gCheckItemIsLock(const std::string& key) {
    // A missing row reads as "0", so a key that was never written is locked. Other text, such as
    // the time gSaveItemUnlockedTime writes, means unlocked.
    return Store().GetValue(MainTable, key, "0") == "0";
}

void Util::gSaveItemUnlockedTime(const std::string& key) {
    Store().SetValue(MainTable, key, GetTimeString());
}

void Util::RefreshPlayerMsg(const Dictionary& dic, bool isNew) {
    // The text "null" stands for a missing row as well as a stored JSON null. Either one starts a
    // new list with this record, whatever isNew says.
    const std::string stored = Store().GetValue(MainTable, PlayerConfigKey, "null").value_or("null");
    Json record = Json::object();
    for (auto& [key, value] : dic)
        record[key] = value;
    Json players = Json::array();
    if (stored != "null") {
        // Parsing and the array check come before the write at the end, so a throw here leaves the
        // stored text as it was.
        players = ParseOrderedJson(stored);
        if (!players.is_array())
            throw std::invalid_argument("creatplayerconfig is not a JSON array");
        if (isNew) {
            players.push_back(record);
        } else {
            // Each entry with the same index is replaced whole, not merged, so fields absent from
            // dic are lost. With no match the list is written back without the record.
            const std::string index = IndexText(record);
            for (auto& player : players)
                if (IndexText(player) == index)
                    player = record;
        }
    } else {
        players.push_back(record);
    }
    engine::Log::Error("RefreshPlayerMsg-----");
    Store().SetValue(MainTable, PlayerConfigKey, players.dump());
}

void Util::gEnterApp(const std::string& appId, const std::string& bundleUrl, const std::string& sceneName,
                     const std::string& ver) {
    std::string app = appId;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(app.begin(), app.end(), app.begin(), [](unsigned char c) { return std::tolower(c); });
    auto& store = Store();
    store.SetValue(MainTable, "nextApp", app);
    store.SetValue(MainTable, "nextAppBundleName", bundleUrl);
    store.SetValue(MainTable, "nextAppSceneName", sceneName);
    store.SetValue(MainTable, "nextAppVersion", Int(ver));
    if (auto* page = engine::SceneObject::Find("[LoadingPage]"))
        engine::Object::Destroy(page);
    // The scene load is requested last, so the four values are already in the store when the new
    // scene's code runs.
    engine::Engine::Current().LoadScene("MainApp_LoadingPage");
}

} // namespace resident
