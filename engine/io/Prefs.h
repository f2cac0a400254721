#pragma once
// The engine's preferences store: small integer, float and text values by key that survive restarts.
//
//   engine::Prefs::SetInt("launchCount", engine::Prefs::GetInt("launchCount") + 1);
//   engine::Prefs::Save(); // optional: the engine also saves when it shuts down
//
// Each engine has its own store, kept as one JSON file (PrefsFileName) in its persistent data directory,
// read on first use and written atomically by Save() and at shutdown. A value keeps its type: reading a key
// as another type than it was written with answers the default. A missing file starts an empty store; an
// unreadable or corrupt one does too, with a warning line, and is replaced at the next save.
//
// Main thread only: there is no lock.
#include <string>
#include <string_view>

namespace engine {

class Prefs {
public:
    static constexpr std::string_view PrefsFileName = "prefs.json";

    static void SetInt(const std::string& key, int value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes unsaved changes; answers false, with an error line, when the file couldn't be written (the
    // changes stay pending, and the file on disk keeps its previous contents).
    static bool Save();
};

} // namespace engine
