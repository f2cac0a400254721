/*
 * Plays sound in three ways: one-shot effects on child objects, music channels on child objects,
 * and one looping background source on the manager. A path is first turned into a clip, either at
 * once from the built-in resources or later through a routine that reads and decodes a URL, and
 * then goes to the overload that takes a clip. Music channels started by path sit in two maps that
 * refer to the same source, one keyed by handle and one by path, so stopping through either must
 * also clear the other. Awake has to run before background music can play, since it sets up that
 * source.
 */
#include "runtime/kit/AudioManager.h"

#include "engine/bundle/Resources.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioMixer.h"
#include "engine/media/AudioSource.h"
#include "engine/net/UrlReader.h"
#include "runtime/Managers.h"
#include "runtime/assets/FileBytes.h"
#include "runtime/assets/ResManager.h"
#include "runtime/platform/Util.h"

#include <algorithm>

namespace resident {
namespace {

constexpr std::string_view kObjectName = "[AudioManager]";
constexpr std::string_view kMusicPrefix = "Music_";
constexpr std::string_view kSoundNotFound = "Sound not found: ";
constexpr std::string_view kEmptyMusicPath = "PlayMusic got Null or empty resourcePath";

// A sound effect's life on its own source: the delay, the clip once, then its object goes. Owned by the
// source, so destroying the object ends it.
engine::Routine PlayEffect(engine::AudioSource& source, double delay) {
    if (delay > 0) {
        co_await engine::WaitForSeconds{delay};
        if (!IsLive(&source))
            co_return; // stopped while waiting (its object goes at the end of this frame)
    }
    // The clip must already be set on the source, because its length decides how long the object
    // lives after this.
    source.Play();
    co_await engine::WaitForSeconds{source.clip()->length()};
    engine::Object::Destroy(&source.gameObject());
}

} // namespace

engine::Ref<AudioManager> AudioManager::m_instance;

AudioManager* AudioManager::Instance() {
    return SingletonInstance(m_instance, kObjectName);
}

bool AudioManager::IsInited() {
    return IsLive(m_instance.Get());
}

void AudioManager::Configure(const engine::TemplateSettings& settings) {
    const std::string path = settings.GetString("loadPath");
    // Any other text leaves loadPath as it was.
    if (path == "Resources")
        loadPath = LoadPath::Resources;
    else if (path == "StreamingAssets")
        loadPath = LoadPath::StreamingAssets;
    searchPath = settings.GetString("searchPath", searchPath);
}

void AudioManager::Awake() {
    // A second manager stops here and gets no background source, which is one reason the
    // background methods test m_musicAS for null.
    if (!ClaimSingleton(m_instance, this, kObjectName))
        return;
    // A source already on the object is used with its own loop and awake settings; only one added
    // here is set to loop.
    m_musicAS = gameObject().GetComponent<engine::AudioSource>();
    if (!m_musicAS) {
        auto* source = gameObject().AddComponent<engine::AudioSource>();
        source->SetLoop(true);
        source->SetPlayOnAwake(false);
        m_musicAS = source;
    }
}

float AudioManager::volume() const {
    return engine::AudioListener::volume();
}

void AudioManager::volume(float value) {
    engine::AudioListener::SetVolume(value);
}

float AudioManager::bgMusicVolume() const {
    return m_musicAS ? m_musicAS->volume() : 0;
}

void AudioManager::bgMusicVolume(float value) {
    if (m_musicAS)
        m_musicAS->SetVolume(value);
}

// ---- Clips by path ----

std::string AudioManager::Prefixed(const std::string& path, bool useSearchPath) const {
    // The two parts are joined without a separator, so searchPath must end in one: "audio/" and
    // "click" give "audio/click", but "audio" gives "audioclick".
    return useSearchPath ? searchPath + path : path;
}

std::shared_ptr<engine::AudioClip> AudioManager::LoadResourceClip(const std::string& path, bool useSearchPath) const {
    // The clip is loaded under the prefixed path but named after the path the caller gave.
    // PlaySoundEffect names the effect's object after the clip, and StopSoundEffect looks for the
    // caller's text in that name.
    auto clip = engine::Resources::Current().Load<engine::AudioClip>(Prefixed(path, useSearchPath));
    if (clip)
        clip->SetName(path);
    return clip;
}

void AudioManager::LoadClipAsync(const std::string& path, bool useSearchPath, ClipCallback onLoaded) {
    const std::string relative = Prefixed(path, useSearchPath);
    // The root has no trailing separator: without the "/" the test would look beside the directory.
    const bool persistent = FileExists(engine::Application::Current().persistentDataPath() + "/" + relative);
    // A file in the persistent directory wins over the built-in one of the same relative path. No
    // slash is added here, so the PathUtil roots have to bring their own.
    const std::string url =
        (persistent ? ResManager::PathUtil::persistentDataPath() : ResManager::PathUtil::streamingAssetPath()) +
        relative;
    // The name passed on is the path without the prefix, as in LoadResourceClip, so effects are
    // found by the same text in both load modes.
    StartRoutine(LoadClipRoutine(url, path, std::move(onLoaded)));
}

// The parameters are taken by value because the routine goes on after LoadClipAsync has returned,
// when that method's local strings no longer exist.
engine::Routine AudioManager::LoadClipRoutine(std::string url, std::string name, ClipCallback onLoaded) {
    engine::UrlReader reader(url);
    co_await reader;
    if (!reader.error().empty()) {
        engine::Log::Warning(std::string(kSoundNotFound) + reader.error());
        co_return;
    }
    std::string error;
    auto clip = engine::AudioClip::Decode(reader.bytes(), std::move(name), false, &error);
    if (!clip) {
        engine::Log::Warning(std::string(kSoundNotFound) + error);
        co_return;
    }
    if (onLoaded)
        onLoaded(clip);
}

// ---- Sound effects ----

engine::SceneObject& AudioManager::CreateChild(const std::string& name) {
    auto* object = engine::SceneObject::Create(name, &gameObject());
    object->transform().SetPosition({0, 0, 0});
    return *object;
}

void AudioManager::PlaySoundEffect(const std::string& resourcePath, float volume, float delay, bool useSearchPath) {
    if (loadPath == LoadPath::StreamingAssets) {
        // The delay starts counting only when the clip has arrived: with 0.2 seconds of loading
        // and a delay of 0.5, the sound is heard after about 0.7 seconds.
        LoadClipAsync(resourcePath, useSearchPath,
                      [this, volume, delay](const std::shared_ptr<engine::AudioClip>& clip) {
                          PlaySoundEffect(clip, volume, delay);
                      });
        return;
    }
    auto clip = LoadResourceClip(resourcePath, useSearchPath);
    if (!clip) {
        engine::Log::Warning(std::string(kSoundNotFound) + resourcePath);
        return;
    }
    PlaySoundEffect(clip, volume, delay);
}

void AudioManager::PlaySoundEffect(const std::shared_ptr<engine::AudioClip>& clip, float volume, float delay) {
    if (!clip)
        return;
    // The object carries the clip's name, which is what StopSoundEffect searches. Looping is
    // turned off both for that search and because PlayEffect destroys the object after a single
    // clip length.
    auto* source = CreateChild(clip->name()).AddComponent<engine::AudioSource>();
    source->SetLoop(false);
    source->SetVolume(volume);
    source->SetClip(clip);
    source->StartRoutine(PlayEffect(*source, delay)); // a delay that is not a number plays at once
}

void AudioManager::StopSoundEffect(const std::string& resourcePath) {
    engine::SceneObject& self = gameObject();
    // Depth first, active objects only, as the engine lists components in children.
    std::function<engine::SceneObject*(engine::SceneObject&)> find = [&](engine::SceneObject& object) {
        if (!object.activeInHierarchy())
            return static_cast<engine::SceneObject*>(nullptr);
        if (&object != &self)
            for (auto* source : object.GetComponents<engine::AudioSource>())
                if (!source->loop() && object.name().rfind(resourcePath) != std::string::npos)
                    return &object;
        for (std::size_t i = 0; i < object.childCount(); ++i)
            if (auto* found = find(*object.GetChild(i)))
                return found;
        return static_cast<engine::SceneObject*>(nullptr);
    };
    // An effect still waiting for its delay is cancelled too, before it has made a sound.
    if (auto* effect = find(self))
        engine::Object::Destroy(effect);
}

// ---- Music channels ----

AudioManager::Channels::iterator AudioManager::FindSource(Channels& channels, const engine::AudioSource* source) {
    // The maps are keyed by text, so finding the key for a source means a walk through all
    // entries.
    return std::find_if(channels.begin(), channels.end(),
                        [&](const auto& entry) { return entry.second.Get() == source; });
}

std::optional<std::string> AudioManager::PlayMusic(const std::string& resourcePath, float volume, bool isLoop,
                                                   bool dontDestroy, bool useSearchPath) {
    if (resourcePath.empty()) {
        engine::Log::Warning(kEmptyMusicPath);
        return std::nullopt;
    }
    // An entry counts only while its source is alive; a dead one falls through and is replaced by
    // record below. For a live one the volume and dontDestroy arguments play no part, and isLoop
    // is applied only when the channel has to be started again.
    if (auto playing = m_musicPathAudio.find(resourcePath); playing != m_musicPathAudio.end() && playing->second) {
        engine::AudioSource* source = playing->second.Get();
        if (!source->isPlaying()) {
            source->SetLoop(isLoop);
            source->Play();
        }
        auto handle = FindSource(m_musicAudio, source);
        return handle == m_musicAudio.end() ? std::nullopt : std::optional(handle->first);
    }
    // Stores the channel's reference under the path as well, so both maps name the same source.
    // The path is captured by value because the callback may run after this call has returned.
    auto record = [this, resourcePath](const std::string& handle) {
        m_musicPathAudio[resourcePath] = m_musicAudio[handle];
    };
    if (loadPath == LoadPath::StreamingAssets) {
        LoadClipAsync(resourcePath, useSearchPath,
                      [this, record, volume, isLoop, dontDestroy](const std::shared_ptr<engine::AudioClip>& clip) {
                          if (auto handle = PlayMusic(clip, volume, isLoop, dontDestroy))
                              record(*handle);
                      });
        return std::nullopt;
    }
    // A missing clip comes back as null, and the clip overload answers that with no handle, so
    // nothing is recorded for the path.
    auto handle = PlayMusic(LoadResourceClip(resourcePath, useSearchPath), volume, isLoop, dontDestroy);
    if (handle)
        record(*handle);
    return handle;
}

std::optional<std::string> AudioManager::PlayMusic(const std::shared_ptr<engine::AudioClip>& clip, float volume,
                                                   bool isLoop, bool dontDestroy) {
    if (!clip)
        return std::nullopt;
    // The handle is both the map key and the tail of the object's name. A channel started from a
    // clip is known by handle only; the path map is filled by the path overload.
    std::string handle = Util::GUID();
    auto* object = engine::SceneObject::Create(std::string(kMusicPrefix) + handle);
    if (dontDestroy)
        object->DontDestroyOnLoad();
    object->SetParent(&gameObject());
    object->transform().SetPosition({0, 0, 0});
    auto* source = object->AddComponent<engine::AudioSource>();
    source->SetLoop(isLoop);
    source->SetVolume(volume);
    source->SetClip(clip);
    source->Play();
    m_musicAudio[handle] = source;
    return handle;
}

// Serves both maps: byKey is the one the caller's key belongs to, mirror the other. An unknown key
// does nothing.
void AudioManager::StopChannel(Channels& byKey, const std::string& key, Channels& mirror) {
    auto channel = byKey.find(key);
    if (channel == byKey.end())
        return;
    if (engine::AudioSource* source = channel->second.Get()) {
        source->Stop();
        // The mirror is searched by source, since its key is not known here. A channel started
        // from a clip has no path entry, so finding nothing is normal.
        if (auto other = FindSource(mirror, source); other != mirror.end())
            mirror.erase(other);
        engine::Object::Destroy(&source->gameObject());
    }
    byKey.erase(channel);
}

void AudioManager::StopMusicByGUID(const std::string& guid) {
    StopChannel(m_musicAudio, guid, m_musicPathAudio);
}

void AudioManager::StopMusicByPath(const std::string& path) {
    StopChannel(m_musicPathAudio, path, m_musicAudio);
}

engine::AudioSource* AudioManager::GetMusicByGUID(const std::string& guid) const {
    auto it = m_musicAudio.find(guid);
    return it == m_musicAudio.end() ? nullptr : it->second.Get();
}

engine::AudioSource* AudioManager::GetMusicByPath(const std::string& path) const {
    auto it = m_musicPathAudio.find(path);
    return it == m_musicPathAudio.end() ? nullptr : it->second.Get();
}

void AudioManager::FixedUpdate() {
    if (m_musicAudio.empty())
        return;
    // Handles are copied out first because StopMusicByGUID erases from m_musicAudio, which must
    // not happen while the loop below walks it.
    m_removeGuids.clear();
    // Looping channels stay even when stopped, as long as their source is alive; they go only
    // through a stop call.
    for (const auto& [guid, source] : m_musicAudio)
        if (!source || (!source->loop() && !source->isPlaying()))
            m_removeGuids.push_back(guid);
    for (const std::string& guid : m_removeGuids)
        StopMusicByGUID(guid);
}

// ---- Background music ----

void AudioManager::PlayBgMusic(const std::string& resourcePath, bool isContinue, bool useSearchPath) {
    if (loadPath == LoadPath::StreamingAssets)
        LoadClipAsync(resourcePath, useSearchPath, [this, isContinue](const std::shared_ptr<engine::AudioClip>& clip) {
            PlayBgMusic(clip, isContinue);
        });
    else
        PlayBgMusic(LoadResourceClip(resourcePath, useSearchPath), isContinue);
}

void AudioManager::PlayBgMusic(const std::shared_ptr<engine::AudioClip>& clip, bool isContinue) {
    if (!clip || !m_musicAS)
        return;
    // This compares clip objects, not names: another clip object with the same name starts the
    // music afresh.
    if (isContinue && m_musicAS->clip() == clip && m_musicAS->isPlaying())
        return;
    m_musicAS->SetClip(clip);
    m_musicAS->Play();
}

void AudioManager::StopBgMusic() {
    if (m_musicAS)
        m_musicAS->Stop();
}

void AudioManager::StopAll(bool stopBgMusic) {
    for (auto& [guid, source] : m_musicAudio)
        if (source) {
            source->Stop();
            engine::Object::Destroy(&source->gameObject());
        }
    // The maps are emptied in one go after the loop; calling StopChannel inside it would erase
    // entries under the iteration.
    m_musicAudio.clear();
    m_musicPathAudio.clear();
    // Sound effects, pending ones included, and whatever else hangs below the manager.
    engine::SceneObject& self = gameObject();
    // Destroyed objects stay until the end of the frame, so the child count and the indices hold
    // still during this loop.
    for (std::size_t i = 0; i < self.childCount(); ++i)
        engine::Object::Destroy(self.GetChild(i));
    if (stopBgMusic)
        StopBgMusic();
}

} // namespace resident
