/*
 * Settles the directories the application works with and maps platforms and languages to their
 * names and back. The constructor fills in the paths left empty, creates the data and cache
 * directories, and then keeps all roots as absolute text, from which the streaming path is built.
 * The name functions work on two constant tables, each read in both directions, so a value and its
 * name are paired in one place.
 */
#include "engine/core/Application.h"

#include "engine/core/Engine.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace engine {
namespace {

// Gives forward slashes and drops trailing ones, so "/a/b/" becomes "/a/b" and a suffix such as
// "/StreamingAssets" can be appended. A lone "/" is kept.
std::string RootText(const std::filesystem::path& p) {
    std::string s = p.generic_string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Tries the XDG variable, then the fallback below HOME, then the system's temporary directory. A
// variable set to an empty string counts as unset.
std::filesystem::path UserDir(const char* xdgVar, const char* homeFallback) {
    if (const char* v = std::getenv(xdgVar); v && *v)
        return v;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / homeFallback;
    return std::filesystem::temp_directory_path();
}

constexpr std::array<std::pair<Platform, std::string_view>, 4> kPlatforms{{{Platform::Android, "android"},
                                                                           {Platform::IOS, "ios"},
                                                                           {Platform::Editor, "editor"},
                                                                           {Platform::Desktop, "desktop"}}};

// The array size must match the list: a spare element would be value-initialized, with an empty
// name that ParseLanguage could match.
constexpr std::array<std::pair<SystemLanguage, std::string_view>, 13> kLanguages{{
    {SystemLanguage::English, "English"},
    {SystemLanguage::ChineseSimplified, "ChineseSimplified"},
    {SystemLanguage::ChineseTraditional, "ChineseTraditional"},
    {SystemLanguage::Chinese, "Chinese"},
    {SystemLanguage::Spanish, "Spanish"},
    {SystemLanguage::Russian, "Russian"},
    {SystemLanguage::Japanese, "Japanese"},
    {SystemLanguage::German, "German"},
    {SystemLanguage::Korean, "Korean"},
    {SystemLanguage::French, "French"},
    {SystemLanguage::Italian, "Italian"},
    {SystemLanguage::Portuguese, "Portuguese"},
    {SystemLanguage::Unknown, "Unknown"},
}};

} // namespace

Application::Application(ApplicationSettings settings) : s_(std::move(settings)) {
    // Defaults follow the desktop conventions, keyed by the bundle id.
    if (s_.persistentDataPath.empty())
        s_.persistentDataPath = UserDir("XDG_DATA_HOME", ".local/share") / s_.identifier;
    if (s_.temporaryCachePath.empty())
        s_.temporaryCachePath = UserDir("XDG_CACHE_HOME", ".cache") / s_.identifier;
    if (s_.packagePath.empty())
        s_.packagePath = std::filesystem::current_path();
    std::error_code ec; // a root that cannot be created shows up as failures of the code writing there
    std::filesystem::create_directories(s_.persistentDataPath, ec);
    std::filesystem::create_directories(s_.temporaryCachePath, ec);
    // Relative paths are resolved against the working directory at this moment, so a later change
    // of directory does not move the roots.
    persistent_ = RootText(std::filesystem::absolute(s_.persistentDataPath));
    cache_ = RootText(std::filesystem::absolute(s_.temporaryCachePath));
    data_ = RootText(std::filesystem::absolute(s_.packagePath));
    streaming_ = data_ + "/StreamingAssets";
}

Application& Application::Current() {
    return Engine::Current().App();
}

std::string_view PlatformName(Platform p) {
    for (auto& [v, n] : kPlatforms)
        if (v == p)
            return n;
    return "desktop";
}

// Matches the exact lower-case spelling of the table: "android" is found, "Android" gives nullopt.
std::optional<Platform> ParsePlatform(std::string_view name) {
    for (auto& [v, n] : kPlatforms)
        if (n == name)
            return v;
    return std::nullopt;
}

std::string_view LanguageName(SystemLanguage l) {
    for (auto& [v, n] : kLanguages)
        if (v == l)
            return n;
    return "Unknown";
}

// The text "Unknown" is itself a table entry and parses to SystemLanguage::Unknown; nullopt means
// the name is not in the table.
std::optional<SystemLanguage> ParseLanguage(std::string_view name) {
    for (auto& [v, n] : kLanguages)
        if (n == name)
            return v;
    return std::nullopt;
}

} // namespace engine
