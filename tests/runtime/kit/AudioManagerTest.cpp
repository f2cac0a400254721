/*
 * Plays music, sound effects and background music through AudioManager in a test engine and
 * inspects the scene objects, sources and handles that result. The mixer's output is replaced by
 * one that records clip names, so a test can tell whether a clip was really mixed and not just
 * started. Music channels and effects are children of the manager's object, while the background
 * source sits on the object itself. Clips from memory or Resources play at once; those from the
 * data directories arrive later, so these tests wait in real time before looking.
 */
#include "runtime/kit/AudioManager.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioMixer.h"
#include "engine/media/AudioSource.h"
#include "runtime/Components.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"
#include "tests/common/RealTimeWait.h"

#include <set>

using namespace resident;
using testing_support::RunUntilReal;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

// Every clip the mixer sounded, by name.
class HeardOutput final : public engine::AudioOutput {
public:
    // The set belongs to the fixture, which can still read it after the mixer has taken ownership
    // of this output.
    explicit HeardOutput(std::set<std::string>* heard) : heard_(heard) {}
    // Names collapse in the set however often a clip is mixed, so it answers whether a clip
    // sounded, not how many times.
    void Mix(std::span<const engine::Voice> voices, float, double) override {
        for (auto& v : voices)
            heard_->insert(v.clip->name());
    }

private:
    std::set<std::string>* heard_;
};

class AudioManagerTest : public testing_support::EngineTest {
protected:
    AudioManagerTest() { eng().Extension<engine::AudioMixer>().SetOutput(std::make_unique<HeardOutput>(&heard_)); }

    // The first call creates the manager; later calls return the same one. A test about the state
    // before that must ask IsInited first.
    AudioManager* audio() { return AudioManager::Instance(); }
    // A WAV of that many seconds at 1000 Hz.
    static std::vector<uint8_t> Wav(double seconds) {
        // One frame is one millisecond, so 0.25 seconds gives 250 frames. The tests rely on such
        // lengths to tell which file was loaded.
        return testing_support::MakeWav({.sampleRate = 1000, .frames = static_cast<std::size_t>(seconds * 1000)});
    }
    static std::shared_ptr<engine::AudioClip> Clip(double seconds, const std::string& name) {
        return engine::AudioClip::Decode(Wav(seconds), name);
    }
    fs::path resources() const { return packageDir() / "Resources"; }
    fs::path streaming() const { return packageDir() / "StreamingAssets"; }
    // Counts music channels and effects together. The background source is a component of the
    // manager's own object and adds nothing. Stopped channels are counted after a further frame,
    // once their objects are gone.
    std::size_t Children() { return audio()->gameObject().childCount(); }

    std::set<std::string> heard_;
};

TEST_F(AudioManagerTest, OneManagerWithItsOwnLoopingBackgroundSource) {
    EXPECT_FALSE(AudioManager::IsInited());
    AudioManager* manager = audio();
    EXPECT_EQ(manager->gameObject().name(), "[AudioManager]");
    EXPECT_TRUE(manager->gameObject().persistent());
    ASSERT_NE(manager->BgmAudioSource(), nullptr);
    EXPECT_TRUE(manager->BgmAudioSource()->loop());
    EXPECT_FALSE(manager->BgmAudioSource()->playOnAwake());
    EXPECT_EQ(&manager->BgmAudioSource()->gameObject(), &manager->gameObject());

    // A Ref turns false when its object is destroyed. A second manager takes its whole object with
    // it within a frame, and the first stays the instance.
    engine::Ref<engine::SceneObject> second = engine::SceneObject::Create("Second");
    second->AddComponent<AudioManager>();
    eng().RunFrame();
    EXPECT_FALSE(second);
    EXPECT_EQ(audio(), manager);

    // The plain volume acts on the listener and so on everything heard; bgMusicVolume reaches just
    // the background source.
    manager->volume(0.25f);
    EXPECT_FLOAT_EQ(engine::AudioListener::volume(), 0.25f);
    manager->bgMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(manager->BgmAudioSource()->volume(), 0.5f);
}

TEST_F(AudioManagerTest, ATemplateManagerKeepsTheSourceAlreadyOnItsObject) {
    // Without this the engine would not know the "AudioManager" type that the template names.
    RegisterComponents(eng().Components());
    auto t = engine::Template::Parse(R"({"name": "Sound", "components": [
        {"type": "AudioManager", "loadPath": "StreamingAssets", "searchPath": "sfx/"}]})");
    ASSERT_TRUE(t);
    auto* object = t->Instantiate();
    auto* manager = object->GetComponent<AudioManager>();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->loadPath, AudioManager::LoadPath::StreamingAssets);
    EXPECT_EQ(manager->searchPath, "sfx/");
    // The template lists no AudioSource, yet the object must end up with exactly one: the
    // background source is neither missing nor added twice.
    EXPECT_EQ(object->GetComponents<engine::AudioSource>().size(), 1u);
}

TEST_F(AudioManagerTest, MusicChannelsHaveHandlesAndAPathPlayingAnswersItsHandle) {
    WriteBytes(resources() / "music/theme.wav", Wav(1));
    // The path has no extension for Resources, though the file is theme.wav.
    auto handle = audio()->PlayMusic("music/theme", 0.5f, true, false, false);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->size(), 36u);
    engine::AudioSource* source = audio()->GetMusicByGUID(*handle);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(audio()->GetMusicByPath("music/theme"), source);
    EXPECT_EQ(source->gameObject().name(), "Music_" + *handle);
    EXPECT_EQ(source->gameObject().parent(), &audio()->gameObject());
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->loop());
    EXPECT_FLOAT_EQ(source->volume(), 0.5f);
    EXPECT_EQ(source->clip()->name(), "music/theme");

    // Asking for a path that is already playing returns the existing handle and adds no channel.
    EXPECT_EQ(audio()->PlayMusic("music/theme", 1, true, false, false), handle);
    EXPECT_EQ(Children(), 1u);

    // Stopped but not yet cleaned up: the same source plays again, with the new loop setting.
    source->Stop();
    // No frame has run since Stop, so the channel is still registered and is reused. The loop
    // setting is taken from this call, but the volume is not: 1 is passed and 0.5 remains.
    EXPECT_EQ(audio()->PlayMusic("music/theme", 1, false, false, false), handle);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FALSE(source->loop());
    EXPECT_FLOAT_EQ(source->volume(), 0.5f);
    EXPECT_EQ(Children(), 1u);

    // A missing file, an empty path and a null clip all give an empty result instead of a handle.
    EXPECT_FALSE(audio()->PlayMusic("music/none", 1, true, false, false));
    EXPECT_FALSE(audio()->PlayMusic("", 1, true, false, false));
    EXPECT_TRUE(log_.Contains("PlayMusic got Null or empty resourcePath"));
    EXPECT_FALSE(audio()->PlayMusic(std::shared_ptr<engine::AudioClip>(), 1, true, false));
}

TEST_F(AudioManagerTest, FinishedChannelsAreCleanedUpAtTheNextPhysicsStepAndLoopingOnesLive) {
    auto shortOne = *audio()->PlayMusic(Clip(0.1, "short"), 1, false, false);
    auto looping = *audio()->PlayMusic(Clip(0.1, "loop"), 1, true, true);
    // Taken while the channel still exists, because the handle stops answering before the object
    // is destroyed. The lookup fails first, and one frame later the object is gone too.
    engine::Ref<engine::SceneObject> shortObject = &audio()->GetMusicByGUID(shortOne)->gameObject();
    ASSERT_TRUE(eng().RunUntil([&] { return !audio()->GetMusicByGUID(shortOne); }, 30));
    eng().RunFrame();
    EXPECT_FALSE(shortObject);
    // Thirty frames are several times the 0.1 second clip, so the looping channel has passed its
    // end repeatedly and must still be registered.
    eng().RunFrames(30);
    ASSERT_NE(audio()->GetMusicByGUID(looping), nullptr);
    EXPECT_TRUE(audio()->GetMusicByGUID(looping)->isPlaying());
    EXPECT_EQ(Children(), 1u);
}

TEST_F(AudioManagerTest, StoppingByHandleOrPathDropsBothEntriesAndToleratesADestroyedSource) {
    WriteBytes(resources() / "music/a.wav", Wav(1));
    WriteBytes(resources() / "music/b.wav", Wav(1));
    auto a = *audio()->PlayMusic("music/a", 1, true, false, false);
    auto b = *audio()->PlayMusic("music/b", 1, true, false, false);
    // Each channel is registered under its handle and its path. One is stopped by handle and
    // looked up by path as well, the other the opposite way, so an entry left in either table
    // shows.
    audio()->StopMusicByGUID(a);
    EXPECT_FALSE(audio()->GetMusicByGUID(a));
    EXPECT_FALSE(audio()->GetMusicByPath("music/a"));
    audio()->StopMusicByPath("music/b");
    EXPECT_FALSE(audio()->GetMusicByGUID(b));
    eng().RunFrame();
    EXPECT_EQ(Children(), 0u);

    auto c = *audio()->PlayMusic(Clip(1, "c"), 1, true, false);
    // Destroys the channel's object without telling the manager, which still has the handle on
    // record. Stopping it must cope with the dead source, and unknown handles or paths must do
    // nothing.
    engine::Object::DestroyImmediate(&audio()->GetMusicByGUID(c)->gameObject());
    audio()->StopMusicByGUID(c);
    audio()->StopMusicByGUID("unknown");
    audio()->StopMusicByPath("unknown");
    EXPECT_FALSE(audio()->GetMusicByGUID(c));
}

TEST_F(AudioManagerTest, SoundEffectsPlayOnceOnObjectsOfTheirOwnAndGo) {
    audio()->PlaySoundEffect(Clip(0.2, "click"), 0.7f, 0);
    ASSERT_EQ(Children(), 1u);
    // Held as a Ref so that the wait below can see the effect remove itself after its 0.2 seconds.
    engine::Ref<engine::SceneObject> effect = audio()->gameObject().GetChild(0);
    EXPECT_EQ(effect->name(), "click");
    auto* source = effect->GetComponent<engine::AudioSource>();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FALSE(source->loop());
    EXPECT_FLOAT_EQ(source->volume(), 0.7f);
    ASSERT_TRUE(eng().RunUntil([&] { return !effect; }, 30));
    EXPECT_TRUE(heard_.contains("click"));

    WriteBytes(resources() / "sfx/pop.wav", Wav(0.1));
    audio()->searchPath = "sfx/";
    // With true as the last argument, searchPath goes in front and sfx/pop.wav is found; the
    // object is still named by the path as passed. With false, as below, plain "pop" is looked up
    // and does not exist.
    audio()->PlaySoundEffect("pop", 1, 0, true);
    ASSERT_EQ(Children(), 1u);
    EXPECT_EQ(audio()->gameObject().GetChild(0)->name(), "pop");
    audio()->PlaySoundEffect("pop", 1, 0, false);
    EXPECT_TRUE(log_.Contains("Sound not found: pop"));
    audio()->PlaySoundEffect(std::shared_ptr<engine::AudioClip>(), 1, 0);
    // Still the one child from the successful call: neither the failed lookup nor the null clip
    // left an object behind.
    EXPECT_EQ(Children(), 1u);
}

TEST_F(AudioManagerTest, ADelayedEffectWaitsAndOneStoppedByStopAllNeverPlays) {
    audio()->PlaySoundEffect(Clip(0.1, "later"), 1, 0.5f);
    engine::Ref<engine::SceneObject> later = audio()->gameObject().GetChild(0);
    // Twenty frames stay short of the half-second delay. The effect's object exists from the
    // start, but its source must be silent until the delay is over.
    eng().RunFrames(20);
    EXPECT_FALSE(later->GetComponent<engine::AudioSource>()->isPlaying());
    ASSERT_TRUE(eng().RunUntil([&] { return heard_.contains("later"); }, 30));
    ASSERT_TRUE(eng().RunUntil([&] { return !later; }, 30));

    audio()->PlaySoundEffect(Clip(0.1, "never"), 1, 0.2f);
    audio()->PlaySoundEffect(Clip(0.1, "nan"), 1, std::nanf(""));
    auto music = *audio()->PlayMusic(Clip(1, "song"), 1, true, false);
    audio()->PlayBgMusic(Clip(1, "bg"), false);
    // One frame is enough for the undelayed clips to be mixed, while "never" is still inside its
    // 0.2 second wait.
    eng().RunFrame();
    audio()->StopAll(false);
    // Runs past the 0.2 second delay, so a wait that survived StopAll would have played "never" by
    // now.
    eng().RunFrames(30);
    EXPECT_FALSE(heard_.contains("never"));
    EXPECT_TRUE(heard_.contains("nan")); // a delay that is not a number plays at once
    EXPECT_FALSE(audio()->GetMusicByGUID(music));
    EXPECT_EQ(Children(), 0u);
    // StopAll(false) spares the background source; true stops that as well.
    EXPECT_TRUE(audio()->BgmAudioSource()->isPlaying());
    audio()->StopAll(true);
    EXPECT_FALSE(audio()->BgmAudioSource()->isPlaying());
}

TEST_F(AudioManagerTest, StopSoundEffectStopsOnlyTheFirstMatchingEffect) {
    // The song becomes child 0 and the three effects children 1 to 3, which is why the first
    // effect is fetched by index 1 below.
    audio()->PlayMusic(Clip(5, "song"), 1, true, false); // a looping source is never taken for an effect
    for (int i = 0; i < 3; ++i)
        audio()->PlaySoundEffect(Clip(5, "voice/hello"), 1, 0);
    // This matches the beginning of the music object's name, "Music_" plus handle, and must still
    // leave it alone. "goodbye" matches nothing, so all four children remain.
    audio()->StopSoundEffect("Music_");
    audio()->StopSoundEffect("goodbye");
    eng().RunFrame();
    EXPECT_EQ(Children(), 4u);
    engine::Ref<engine::SceneObject> first = audio()->gameObject().GetChild(1);
    // Part of the name is enough: "hello" finds "voice/hello". Three effects match and just the
    // earliest goes, leaving the song and two voices.
    audio()->StopSoundEffect("hello");
    eng().RunFrame();
    EXPECT_FALSE(first);
    EXPECT_EQ(Children(), 3u);
}

TEST_F(AudioManagerTest, BackgroundMusicContinuesOrRestarts) {
    auto bg = Clip(2, "bg");
    audio()->PlayBgMusic(bg, true);
    auto* source = audio()->BgmAudioSource();
    EXPECT_TRUE(source->isPlaying());
    eng().RunFrames(30);
    const double played = source->time();
    EXPECT_GT(played, 0.4);
    // The same clip with true carries on from where it was; with false it starts again at zero. No
    // frame runs in between, so the times can be compared exactly.
    audio()->PlayBgMusic(bg, true);
    EXPECT_DOUBLE_EQ(source->time(), played);
    audio()->PlayBgMusic(bg, false);
    EXPECT_DOUBLE_EQ(source->time(), 0);
    audio()->StopBgMusic();
    EXPECT_FALSE(source->isPlaying());
    // After StopBgMusic, neither a null clip nor a path that cannot be found may set the source
    // playing again.
    audio()->PlayBgMusic(std::shared_ptr<engine::AudioClip>(), false);
    audio()->PlayBgMusic("music/none", false, false);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioManagerTest, FromTheDataDirectoriesClipsArriveLaterAndAPersistentCopyWins) {
    audio()->loadPath = AudioManager::LoadPath::StreamingAssets;
    WriteBytes(streaming() / "music/theme.wav", Wav(1));
    WriteBytes(streaming() / "sfx/pop.wav", Wav(0.5));
    // The two copies differ in length, 0.5 against 0.25 seconds, so the clip's length reveals
    // which was read.
    WriteBytes(dataDir() / "sfx/pop.wav", Wav(0.25));
    // An empty result here means that the clip is still loading, not that it failed. The channel
    // can be found by path once the load has finished.
    EXPECT_FALSE(audio()->PlayMusic("music/theme.wav", 1, true, false, false));
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return audio()->GetMusicByPath("music/theme.wav") != nullptr; }));
    auto* theme = audio()->GetMusicByPath("music/theme.wav");
    EXPECT_TRUE(theme->isPlaying());
    EXPECT_TRUE(audio()->PlayMusic("music/theme.wav", 1, true, false, false)); // playing: answered at once

    audio()->PlaySoundEffect("sfx/pop.wav", 1, 0, false);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return Children() == 2; }));
    // The theme is child 0, so the effect that arrived after it is child 1.
    auto* pop = audio()->gameObject().GetChild(1)->GetComponent<engine::AudioSource>();
    EXPECT_EQ(pop->gameObject().name(), "sfx/pop.wav");
    EXPECT_DOUBLE_EQ(pop->clip()->length(), 0.25);

    audio()->PlayBgMusic("music/theme.wav", true, false);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return audio()->BgmAudioSource()->isPlaying(); }));
}

TEST_F(AudioManagerTest, ThePersistentCopyIsLookedForInsideThePersistentDirectory) {
    audio()->loadPath = AudioManager::LoadPath::StreamingAssets;
    WriteBytes(streaming() / "sfx/pop.wav", Wav(0.5));
    // Beside the persistent directory, named as if the root and the path were run together.
    WriteBytes(dataDir().generic_string() + "sfx/pop.wav", Wav(0.75));
    WriteBytes(dataDir() / "sfx/new.wav", Wav(0.25));
    struct Case {
        const char* path;
        double length;
    };
    // The length identifies the file: 0.5 is the streaming copy, 0.25 the persistent one, and 0.75
    // would be the decoy beside the directory. The leading slash in the last case must not turn
    // the path into one from the file system's root; it has to reach the same file as the case
    // before.
    for (const Case c : {Case{"sfx/pop.wav", 0.5}, Case{"sfx/new.wav", 0.25}, Case{"/sfx/new.wav", 0.25}}) {
        // Clears the previous case's effect, since otherwise the wait for one child would be met
        // at once by the old clip.
        audio()->StopAll(false);
        eng().RunFrame();
        audio()->PlaySoundEffect(c.path, 1, 0, false);
        ASSERT_TRUE(RunUntilReal(eng(), [&] { return Children() == 1; })) << c.path;
        EXPECT_DOUBLE_EQ(audio()->gameObject().GetChild(0)->GetComponent<engine::AudioSource>()->clip()->length(),
                         c.length)
            << c.path;
    }
}

TEST_F(AudioManagerTest, AMissingOrBrokenSoundFileLogsAndPlaysNothing) {
    audio()->loadPath = AudioManager::LoadPath::StreamingAssets;
    auto wav = Wav(0.5);
    // These are the low bytes of a little-endian size, so the chunk now claims at least 65535
    // bytes.
    wav[40] = 0xFF; // the data chunk claims far more than the file holds
    wav[41] = 0xFF;
    WriteBytes(streaming() / "sfx/lying.wav", wav);
    audio()->PlaySoundEffect("sfx/none.wav", 1, 0, false);
    audio()->PlaySoundEffect("sfx/lying.wav", 1, 0, false);
    EXPECT_FALSE(audio()->PlayMusic("sfx/lying.wav", 1, true, false, false));
    // Loads run as routines on the manager, so a count of zero means all three requests have ended
    // and their warnings can be counted.
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return audio()->RoutineCount() == 0; }));
    std::size_t notFound = 0;
    for (auto& line : log_.Messages(engine::LogType::Warning))
        notFound += line.starts_with("Sound not found: ");
    // One warning for the absent file and one for each of the two requests for the broken file: a
    // file that cannot be decoded is reported the same way as a missing one.
    EXPECT_EQ(notFound, 3u);
    EXPECT_EQ(Children(), 0u);
    // PlayMusic's empty result proves nothing while a load is pending, so the absence of a channel
    // is checked again after the loads have ended.
    EXPECT_FALSE(audio()->GetMusicByPath("sfx/lying.wav"));
}

} // namespace
