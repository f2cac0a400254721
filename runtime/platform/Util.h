#pragma once
// Static utilities for the game logic and the hot-update controller.
//
// Files, paths, digests and JSON (UtilFiles.cpp): any thread, except ClearMemory (main thread). File
// operations pass file-system failures on as std::filesystem::filesystem_error; JSON text that does not
// parse, or has the wrong shape, raises std::invalid_argument.
//
// Platform, language, conversions, identifiers, scene objects and event handlers (UtilPlatform.cpp): main
// thread, except the conversions, RandomInt, Random, Uid, GUID and GetTimeString, which any thread may call.
//
// Textures and fonts (UtilMedia.cpp): main thread.
//
// Game state and audio: the audio switch, item locks, player records, sounds and music from bundles, the
// loading page and entering a sub-app (UtilGame.cpp): main thread. Their state lives in table "mainapp" of
// the key-value store.
#include "engine/core/Math.h"
#include "engine/core/NamedEvents.h"
#include "engine/core/SceneObject.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {
class AudioClip;
class Font;
class RenderTexture;
class SpriteRenderer;
class Texture2D;
} // namespace engine

namespace resident {

class Util {
public:
    Util() = delete;

    // An ordered map of text to text: members keep the order of the JSON text, or of insertion.
    using Dictionary = std::vector<std::pair<std::string, std::string>>;

    // ---- Paths ----

    // Mobile: the persistent data directory + "/"; elsewhere the streaming-assets directory + "/".
    static std::string DataPath();
    // Mobile: "file:///" + DataPath(); elsewhere, the editor included, "file://" + streaming assets + "/".
    static std::string GetRelativePath();
    // Where the package's own content is read from, in the form of each platform.
    static std::string AppContentPath();

    // ---- Digests: 32 lower-case hexadecimal digits ----

    static std::string md5(std::string_view source);
    // Throws std::filesystem::filesystem_error when the file cannot be opened; answers "" (and logs) when
    // reading or hashing fails after that.
    static std::string md5file(const std::string& file);
    // The same digest, or "" when the file does not open (no exception): for checking many files at once.
    static std::string md5fileOrEmpty(const std::string& file);

    // ---- Files and directories ----

    static bool HaveDirectory(const std::string& dir);
    static void DeleteDirectory(const std::string& dir, bool recursive);
    static void DeleteFile(const std::string& path);
    // The whole file as UTF-8 text, without a leading byte-order mark.
    static std::string GetFileText(const std::string& path);
    // Creates the file's directory chain when missing, then writes the bytes over any existing file.
    static void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes);
    // Names of the plain files directly in path, in directory order, without ".meta" files and names
    // starting with "." or "_"; nullopt (and an error line) when the directory does not exist.
    static std::optional<std::vector<std::string>> GetAllFilesName(const std::string& path);
    // Whether the directory holds name + ".png" or name + ".jpg", compared exactly.
    static bool CheckIsHaveFilesName(const std::string& path, const std::string& name);
    // Asks every asset cache to drop what nothing references. Main thread.
    static void ClearMemory();

    // ---- Game state and audio ----

    // The key-value store's table of the system's own keys, and the key of the audio switch in it.
    static constexpr const char* MainTable = "mainapp";
    static constexpr const char* AudioToggleKey = "audioToggle";

    static constexpr const char* PlayerConfigKey = "creatplayerconfig";

    // Dress-up slot names ("l" and "r" endings come in left and right pairs).
    static inline const std::vector<std::string> defaultCloth = {"dabil",    "dabir",    "xiaobil", "xiaobir",
                                                                 "xiaotuil", "xiaotuir", "datuil",  "datuir"};
    static inline const std::vector<std::string> defaultBody = {"face_1",    "body_1",     "datuir_1", "xiaotuir_1",
                                                                "datuil_1",  "xiaotuil_1", "dabil_1",  "dabir_1",
                                                                "xiaobil_1", "xiaobir_1",  "handr_1",  "handl_1"};
    static inline const std::vector<std::string> resetHair = {"1_b_1", "hairback", "1_11", "hair"};
    static inline const std::vector<std::string> resetCloth = {
        "dabil1", "dabir1", "xiaobil1", "xiaobir1", "xiaotuil1", "xiaotuir1", "datuil1", "datuir1", "yifuback"};
    static inline const std::vector<std::string> allReset = {
        "dabil1",   "dabir1",  "xiaobil1", "xiaobir1", "xiaotuil1", "xiaotuir1", "datuil1", "datuir1",
        "yifuback", "crown",   "necklace", "huzi",     "earing",    "zhouwen",   "glasses", "hairpin",
        "biaoqing", "saihong", "tousha",   "xin",      "face_mask", "handl1",    "handr1"};

    // The bundle of the common sound effects and music.
    static inline std::string soundBundleUrl = "mainapp/mainapp_comm.bndl";
    // Clips loaded from bundles, by bundle path + clip name; entries are never removed, but one whose clip was
    // destroyed with its bundle is looked up again and replaced. One per engine.
    static std::map<std::string, std::shared_ptr<engine::AudioClip>>& audioTab();

    // The stored audio switch; on when never set.
    static bool gGetAudioIsOn();
    // Stores the switch and sets the audio manager's master and background-music volumes to 1 (on) or 0.
    static void gSetAudio(bool isOn);

    // Whether the item is locked: its stored text (default "0") is "0".
    static bool gCheckItemIsLock(const std::string& key);
    // Unlocks the item: stores the current time text under its key.
    static void gSaveItemUnlockedTime(const std::string& key);
    // Off the phone platforms a given callback is answered true at once. Otherwise: without a network an alert
    // and no answer; else an interstitial ad for "unlock_item", answered true when it ran to its end, and
    // when it could not be shown an alert and no answer.
    static void gUnlockByAds(std::function<void(bool)> callback);

    // Adds (isNew) or replaces (by "index") the player record in the stored array "creatplayerconfig". Raises
    // std::invalid_argument when the stored text is no JSON array.
    static void RefreshPlayerMsg(const Dictionary& dic, bool isNew);

    // Sounds and music from bundles, through the clip cache. A bundle that cannot be loaded plays nothing and
    // answers nothing; a clip missing from a loaded bundle is logged and answered with null.
    using ClipCallback = std::function<void(const std::shared_ptr<engine::AudioClip>&)>;
    using MusicCallback = std::function<void(const std::optional<std::string>& handle)>;
    static void PlaySound(const std::string& bundleUrl, const std::string& soundName, float volume, float delay,
                          ClipCallback callback);
    static void PlaySoundName(const std::string& soundName, float volume, float delay, ClipCallback callback);
    // A music channel from soundBundleUrl; the action gets the channel's handle.
    static void PlayMusic(const std::string& soundName, MusicCallback action, float volume, bool isLoop);
    // Background music (the same clip keeps playing) from "mainapp/mainapp_bgm.bndl".
    static void PlayBGM(const std::string& name);
    // Background music from "level<n>/level<n>_bgm.bndl".
    static void PlaySubBGM(int level, const std::string& name);

    // Shows the loading page: the template "LoadingPage" of "mainapp/mainapp_loadingpage_assets.bndl",
    // instantiated at the scene root; the callback follows. Without the bundle or template nothing happens.
    static void LoadScene(std::function<void()> callback);
    // Stores the sub-app to enter, closes "[LoadingPage]" and loads the scene "MainApp_LoadingPage". When ver
    // is no decimal 32-bit integer it raises std::invalid_argument or std::out_of_range after the three text
    // keys are stored, and the scene stays.
    static void gEnterApp(const std::string& appId, const std::string& bundleUrl, const std::string& sceneName,
                          const std::string& ver);

    // ---- Textures ----

    // A new texture holding the pixels of rect (truncated to whole pixels) of the render texture; null
    // without a render texture, or (with an error line) when the rectangle leaves it.
    static std::shared_ptr<engine::Texture2D> RenderTextureToTexture2D(const std::shared_ptr<engine::RenderTexture>& rt,
                                                                       engine::Rect rect);
    // The whole render texture, or the texture, as a PNG file written with WriteBytes; nothing without one.
    // A texture that is no longer readable cannot be encoded: an error line, and nothing is written.
    static void SaveRenderTexture(const std::string& filePath, const std::shared_ptr<engine::RenderTexture>& rt);
    static void SaveTexture2D(const std::string& filePath, const std::shared_ptr<engine::Texture2D>& t);
    // The PNG or JPEG file at relativePath in the persistent data directory, else in the streaming-assets
    // directory, decoded into a new texture (unreadable after upload with readOnly); null when neither file
    // exists or the file is no image.
    static std::shared_ptr<engine::Texture2D> LoadTexture2D(const std::string& relativePath, bool readOnly);

    // ---- Fonts ----

    // The Chinese font once GetChineseFont has found it; it lives with its bundle, so a released bundle
    // takes it along.
    static inline std::weak_ptr<engine::Font> chinesefont;
    // The engine's built-in "Arial.ttf".
    static std::shared_ptr<engine::Font> GetDefaultFont();
    // The font "chineseFont" of the bundle "mainapp/mainapp_font.bndl" (null when the bundle lacks it). Until
    // the bundle is loaded: starts loading it and answers the default font.
    static std::shared_ptr<engine::Font> GetChineseFont();

    // ---- JSON, written compact ----

    // Members whose values are strings, numbers or booleans (the last two as their JSON text).
    static Dictionary JsonToDictionary(const std::string& jsonData);
    static std::string DictionaryToJson(const Dictionary& dic);
    static std::vector<std::string> JsonToList(const std::string& jsonData);
    static std::string ListToJson(const std::vector<std::string>& list);
    // Parses a JSON array into the JSON library's value, members in their order (include
    // <nlohmann/json.hpp> to use it).
    static nlohmann::ordered_json JsonToJObject(const std::string& jsonData);
    // A deep copy: elements are values, so copying the list copies them.
    template <std::copy_constructible T> static std::vector<T> List_Clone(const std::vector<T>& List) { return List; }

    // ---- Platform and language ----

    // In the editor, makes the platform tests answer as iOS (true) or as Android (false).
    static inline bool gIsIOS = false;

    static bool IsMobile();
    static bool IsEditor();
    static bool IsAndroid();
    static bool IsIOS();
    static bool IsIOSCNArea();

    static bool IsChinese();
    static bool IsSpanish();
    static bool IsRussian();
    static bool IsJanpanese();
    static bool IsGerman();
    static bool IsKorean();

    // ---- Logging ----

    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);

    // ---- Conversions, random numbers, identifiers, time ----

    // What the numeric conversions take: any number, or a text holding one in decimal.
    class NumberOrText {
    public:
        template <std::integral I> NumberOrText(I v) {
            if constexpr (std::is_signed_v<I>)
                value_ = static_cast<long long>(v);
            else
                value_ = static_cast<unsigned long long>(v);
        }
        template <std::floating_point F> NumberOrText(F v) : value_(static_cast<double>(v)) {}
        NumberOrText(std::string_view text) : value_(text) {}
        NumberOrText(const char* text) : value_(std::string_view(text)) {}
        NumberOrText(const std::string& text) : value_(std::string_view(text)) {}

        const std::variant<long long, unsigned long long, double, std::string_view>& value() const { return value_; }

    private:
        std::variant<long long, unsigned long long, double, std::string_view> value_;
    };

    // Numbers round to the nearest integer, ties to even; texts must hold a whole number. Throws
    // std::invalid_argument for a text that does not parse, std::out_of_range when the value does not fit.
    static int Int(const NumberOrText& o);
    static std::int64_t Long(const NumberOrText& o);
    // The single precision value rounded to 2 decimals, ties to even, on its shortest decimal form (2.675
    // gives 2.68). Texts may hold any decimal number.
    static float Float(const NumberOrText& o);

    // In [min, max); min when the range is empty.
    static int RandomInt(int min, int max);
    // In [min, max], both bounds included.
    static float Random(float min, float max);

    // The text after the last "_", or the whole text when it has none.
    static std::string Uid(const std::string& uid);
    // A new random (version 4) GUID, 36 characters, lower case.
    static std::string GUID();
    // The engine clock's UTC time in milliseconds since 1970-01-01, in decimal.
    static std::string GetTimeString();
    // "r,g,b" on the 0 to 1 scale; a part that does not parse keeps its default (1, 0.87, 0.87); alpha 1.
    static engine::Color FormatColor(const std::string& str);

    // ---- Scene objects: paths of child names separated by "/", inactive objects included ----

    static engine::SceneObject* Child(engine::SceneObject* go, std::string_view subnode);
    static engine::SceneObject* Child(engine::Transform* go, std::string_view subnode);
    // Searched from go's parent; null for a root object, which has no parent to search from.
    static engine::SceneObject* Peer(engine::SceneObject* go, std::string_view subnode);
    static engine::SceneObject* Peer(engine::Transform* go, std::string_view subnode);

    template <class T> static T* Get(engine::SceneObject* go, std::string_view subnode) {
        engine::SceneObject* at = Child(go, subnode);
        return at ? at->GetComponent<T>() : nullptr;
    }
    // From the component's object; a transform takes this form.
    template <class T> static T* Get(engine::Component* go, std::string_view subnode) {
        return go ? Get<T>(&go->gameObject(), subnode) : nullptr;
    }

    // Destroys every T on the object (at the end of the frame; they are no longer found at once), then
    // adds a new T.
    template <class T> static T* Add(engine::SceneObject* go) {
        static_assert(!std::is_base_of_v<engine::Transform, T>, "a transform is replaced, never destroyed");
        if (!go)
            return nullptr;
        for (T* old : go->GetComponents<T>())
            engine::Object::Destroy(old);
        return go->AddComponent<T>();
    }
    template <class T> static T* Add(engine::Transform* go) { return go ? Add<T>(&go->gameObject()) : nullptr; }

    static void Enable(engine::Behaviour* behaviour, bool enable);
    // The scene-side renderer; UI graphics are behaviours.
    static void Enable(engine::SpriteRenderer* render, bool enable);
    // Destroys every child object, from the last to the first.
    static void ClearChild(engine::Transform* go);

    // ---- Event handlers, found by name ----

    // The handlers on the named list of the object, private lists included; nullopt when the object has no
    // such list or the list is empty.
    static std::optional<std::vector<engine::HandlerId>> GetObjectEventList(engine::NamedEventSource* p_Object,
                                                                            std::string_view p_EventName);
    static void ClearEvents(engine::NamedEventSource* objectHasEvents, std::string_view eventName);
    // Clears every public list of the object.
    static void ClearAllEvents(engine::NamedEventSource* objectHasEvents);
};

} // namespace resident
