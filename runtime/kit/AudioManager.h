#pragma once
// The one owner of the sound the system plays: fire-and-forget sound effects (each on a short-lived object
// of its own, optionally delayed), any number of music channels (each on an object of its own, known by a
// generated handle and, when started from a path, by that path; finished non-looping ones are cleaned up),
// and one background-music source on the manager itself. Clips come ready or by path from the built-in
// resources or the data directories. A singleton on the scene object "[AudioManager]", kept across scene
// loads. Main thread only.
//
//   AudioManager::Instance()->PlaySoundEffect(clickClip, 1, 0);
//   auto handle = AudioManager::Instance()->PlayMusic("music/theme", 1, true, false, false);
//   AudioManager::Instance()->StopMusicByGUID(*handle);
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class AudioClip;
class AudioSource;
class TemplateSettings;
} // namespace engine

namespace resident {

class AudioManager : public engine::Behaviour {
public:
    enum class LoadPath {
        Resources = 0,       // the built-in resources, loaded at once by path
        StreamingAssets = 1, // files read by URL, from the persistent data directory when there, else built in
    };

    // The manager; creates it when none is live.
    static AudioManager* Instance();
    // Whether a live manager exists; never creates one.
    static bool IsInited();

    // Settings.
    LoadPath loadPath = LoadPath::Resources;
    std::string searchPath; // put before a path when the caller asks for it
    // Template settings: "loadPath" ("Resources" or "StreamingAssets"), "searchPath".
    void Configure(const engine::TemplateSettings& settings);

    // The master listener volume, which scales every sound.
    float volume() const;
    void volume(float value);
    // The background source's volume.
    float bgMusicVolume() const;
    void bgMusicVolume(float value);
    engine::AudioSource* BgmAudioSource() const { return m_musicAS.Get(); }

    // Sound effects: played once and then destroyed, after delay seconds of game time when delay > 0.
    void PlaySoundEffect(const std::string& resourcePath, float volume, float delay, bool useSearchPath);
    void PlaySoundEffect(const std::shared_ptr<engine::AudioClip>& clip, float volume, float delay);
    // Stops the first playing non-looping sound whose object's name contains the text.
    void StopSoundEffect(const std::string& resourcePath);

    // Music channels. By path: the handle, or nothing when the clip is missing or still loading (with
    // loadPath StreamingAssets the channel starts once the clip has arrived). A path already playing
    // answers its channel's handle; one that has stopped but is not yet cleaned up is played again.
    std::optional<std::string> PlayMusic(const std::string& resourcePath, float volume, bool isLoop, bool dontDestroy,
                                         bool useSearchPath);
    std::optional<std::string> PlayMusic(const std::shared_ptr<engine::AudioClip>& clip, float volume, bool isLoop,
                                         bool dontDestroy);
    void StopMusicByGUID(const std::string& guid);
    void StopMusicByPath(const std::string& path);
    // The channel's source; null when the key is unknown or the source is gone.
    engine::AudioSource* GetMusicByGUID(const std::string& guid) const;
    engine::AudioSource* GetMusicByPath(const std::string& path) const;

    // Background music. With isContinue, the clip already playing goes on; otherwise it starts from the start.
    void PlayBgMusic(const std::string& resourcePath, bool isContinue, bool useSearchPath);
    void PlayBgMusic(const std::shared_ptr<engine::AudioClip>& clip, bool isContinue);
    void StopBgMusic();

    // Stops and removes every music channel and every sound effect, pending ones included; the background
    // music too when stopBgMusic is set.
    void StopAll(bool stopBgMusic);

protected:
    void Awake() override;
    void FixedUpdate() override;

private:
    using ClipCallback = std::function<void(const std::shared_ptr<engine::AudioClip>&)>;
    using Channels = std::map<std::string, engine::Ref<engine::AudioSource>>;

    std::string Prefixed(const std::string& path, bool useSearchPath) const;
    // A clip of the built-in resources named after its path; null when there is none.
    std::shared_ptr<engine::AudioClip> LoadResourceClip(const std::string& path, bool useSearchPath) const;
    // Reads the clip by URL and hands it, named after its path, to onLoaded; a failure logs and hands nothing.
    void LoadClipAsync(const std::string& path, bool useSearchPath, ClipCallback onLoaded);
    engine::Routine LoadClipRoutine(std::string url, std::string name, ClipCallback onLoaded);
    // A new object below the manager, at the world origin.
    engine::SceneObject& CreateChild(const std::string& name);
    // The first key of the channels holding the source.
    static Channels::iterator FindSource(Channels& channels, const engine::AudioSource* source);
    static void StopChannel(Channels& byKey, const std::string& key, Channels& mirror);

    static engine::Ref<AudioManager> m_instance;
    engine::Ref<engine::AudioSource> m_musicAS;
    Channels m_musicAudio;     // by handle
    Channels m_musicPathAudio; // by path
    std::vector<std::string> m_removeGuids;
};

} // namespace resident
