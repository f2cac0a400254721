#include "engine/io/Prefs.h"

#include "engine/core/Engine.h"
#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <variant>

namespace engine {
namespace {

using Json = nlohmann::json;
using Value = std::variant<int, float, std::string>;

// On disk every entry is {"<type>": value}, so a value keeps its type across restarts:
//   {"launchCount": {"int": 3}, "volume": {"float": 0.5}, "name": {"string": "Ann"}}
// JSON has no infinities or NaN; those floats are written as the strings below.
constexpr const char* kInt = "int";
constexpr const char* kFloat = "float";
constexpr const char* kString = "string";
constexpr const char* kNaN = "NaN";
constexpr const char* kInfinity = "Infinity";
constexpr const char* kMinusInfinity = "-Infinity";

// Widening a float to double is exact, so narrowing it again on load gives back the same float:
// 0.1f is stored as 0.10000000149011612.
Json FloatToJson(float f) {
    if (std::isfinite(f))
        return static_cast<double>(f);
    if (std::isnan(f))
        return kNaN;
    return f > 0 ? kInfinity : kMinusInfinity;
}

std::optional<float> FloatFromJson(const Json& j) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Whole numbers count too, so {"float": 1} loads as 1.0f.
    if (j.is_number())
        return static_cast<float>(j.get<double>());
    // A JSON value that is not a string compares unequal to all three names, so true or null drops
    // through to the empty answer.
    if (j == kNaN)
        return std::numeric_limits<float>::quiet_NaN();
    if (j == kInfinity)
        return inf;
    if (j == kMinusInfinity)
        return -inf;
    return std::nullopt;
}

// A variant holds one alternative, so just one branch runs and the object gets the single member
// that EntryFromJson insists on.
Json EntryToJson(const Value& v) {
    Json entry = Json::object();
    if (auto* i = std::get_if<int>(&v))
        entry[kInt] = *i;
    if (auto* f = std::get_if<float>(&v))
        entry[kFloat] = FloatToJson(*f);
    if (auto* s = std::get_if<std::string>(&v))
        entry[kString] = *s;
    return entry;
}

std::optional<Value> EntryFromJson(const Json& entry) {
    if (!entry.is_object() || entry.size() != 1)
        return std::nullopt;
    const std::string& type = entry.begin().key();
    const Json& j = entry.begin().value();
    // The value is read into 64 bits before the range check, so {"int": 3000000000} is refused
    // instead of being cut down to a wrong int. {"int": 3.0} is refused as well, because it parses
    // as a float.
    if (type == kInt && j.is_number_integer()) {
        auto i = j.get<std::int64_t>();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return static_cast<int>(i);
    }
    if (type == kFloat)
        if (auto f = FloatFromJson(j))
            return *f;
    if (type == kString && j.is_string())
        return j.get<std::string>();
    return std::nullopt;
}

// The store of one engine, loaded when first used and saved when the engine shuts down.
class PrefsStore {
public:
    explicit PrefsStore(Engine& engine)
        : path_(engine.App().persistentDataPath() + "/" + std::string(Prefs::PrefsFileName)) {
        Load();
    }
    ~PrefsStore() {
        Guarded([this] { Save(); });
    }
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    static PrefsStore& Current() { return Engine::Current().Extension<PrefsStore>(); }

    // Setting the value a key already holds changes nothing to save: a launch that stores what it found
    // writes (and flushes) no file.
    template <class T> void Set(const std::string& key, T value) {
        if (auto [held, added] = values_.try_emplace(key, value); !added) {
            if (const T* same = std::get_if<T>(&held->second); same && *same == value)
                return;
            held->second = std::move(value);
        }
        dirty_ = true;
    }

    template <class T> T Get(const std::string& key, T defaultValue) const {
        auto it = values_.find(key);
        if (it == values_.end())
            return defaultValue;
        // There is no conversion: a key set to the int 3 and read as a float gives the default,
        // although Has still answers true.
        const T* value = std::get_if<T>(&it->second);
        return value ? *value : std::move(defaultValue);
    }

    bool Has(const std::string& key) const { return values_.count(key) != 0; }

    void Delete(const std::string& key) {
        if (values_.erase(key) != 0)
            dirty_ = true;
    }

    void Clear() {
        // Tested before the clear, since afterwards the map would look as if nothing had changed.
        if (!values_.empty())
            dirty_ = true;
        values_.clear();
    }

    bool Save() {
        if (!dirty_)
            return true;
        Json doc = Json::object();
        for (auto& [key, value] : values_)
            doc[key] = EntryToJson(value);
        // Text is UTF-8; a stray invalid byte is saved as U+FFFD rather than failing the whole save.
        std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        // Values changed and changed back, or set again as another type of the same text, leave the file as
        // it is: nothing is written or flushed.
        std::string error;
        if (text != saved_ && !WriteFileAtomic(path_, text, &error)) {
            Log::Error("Prefs: couldn't save the preferences: " + error);
            return false;
        }
        saved_ = std::move(text);
        dirty_ = false;
        return true;
    }

private:
    void Load() {
        std::error_code ec;
        if (!std::filesystem::exists(path_, ec))
            return; // first run
        std::string error;
        auto text = ReadFile(path_, &error);
        if (!text)
            return Corrupt(error);
        Json doc = Json::parse(*text, nullptr, false);
        if (!doc.is_object())
            return Corrupt("not a JSON object");
        for (auto& [key, entry] : doc.items()) {
            auto value = EntryFromJson(entry);
            if (!value)
                return Corrupt("bad entry \"" + key + "\"");
            values_.emplace(key, std::move(*value));
        }
        saved_ = std::move(*text);
    }

    void Corrupt(const std::string& why) {
        values_.clear();
        Log::Warning("Prefs: starting with empty preferences, " + path_.generic_string() + " is unusable: " + why);
    }

    std::filesystem::path path_;
    std::map<std::string, Value, std::less<>> values_;
    bool dirty_ = false;
    std::string saved_; // the file's text as last loaded or saved
};

} // namespace

void Prefs::SetInt(const std::string& key, int value) {
    PrefsStore::Current().Set(key, value);
}
int Prefs::GetInt(const std::string& key, int defaultValue) {
    return PrefsStore::Current().Get(key, defaultValue);
}
void Prefs::SetFloat(const std::string& key, float value) {
    PrefsStore::Current().Set(key, value);
}
float Prefs::GetFloat(const std::string& key, float defaultValue) {
    return PrefsStore::Current().Get(key, defaultValue);
}
void Prefs::SetString(const std::string& key, const std::string& value) {
    PrefsStore::Current().Set(key, value);
}
std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    return PrefsStore::Current().Get(key, defaultValue);
}
bool Prefs::HasKey(const std::string& key) {
    return PrefsStore::Current().Has(key);
}
void Prefs::DeleteKey(const std::string& key) {
    PrefsStore::Current().Delete(key);
}
// Only memory is emptied here; the file keeps its entries until the next successful save.
void Prefs::DeleteAll() {
    PrefsStore::Current().Clear();
}
bool Prefs::Save() {
    return PrefsStore::Current().Save();
}

} // namespace engine
