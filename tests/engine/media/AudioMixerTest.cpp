/*
 * Checks when an AudioSource starts, ends and reports its state, and what the AudioMixer hands to
 * its output. Sources are driven by running engine frames of 1/60 s, so lengths in seconds become
 * exact frame counts: half a second is 30 frames. Play, Stop and deactivation show at once in
 * isPlaying, while the end of a clip and the removal of destroyed objects need frames to run. One
 * test swaps in an output that records the voices of each frame.
 */
#include "engine/media/AudioMixer.h"
#include "engine/core/SceneObject.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"

using namespace engine;

namespace {

// Keeps what the mixer hands over, frame by frame.
struct Recording {
    // One entry for each call of Mix, holding the voices in the order they were given.
    std::vector<std::vector<Voice>> frames;
    std::vector<float> listenerVolumes;
};

// The mixer takes ownership of the output, so the records go to a Recording that the test can
// still reach.
class RecordingOutput final : public AudioOutput {
public:
    explicit RecordingOutput(Recording* r) : r_(r) {}
    void Mix(std::span<const Voice> voices, float listenerVolume, double) override {
        // The span is only a view, so the voices are copied for the checks that come after the
        // frame.
        r_->frames.emplace_back(voices.begin(), voices.end());
        r_->listenerVolumes.push_back(listenerVolume);
    }

private:
    Recording* r_;
};

class AudioMixerTest : public testing_support::EngineTest {
protected:
    // A clip of exactly `seconds` at 1000 Hz.
    static std::shared_ptr<AudioClip> Clip(double seconds) {
        // At 1000 Hz a frame is a millisecond: 0.25 s gives 250 frames. Parts of a millisecond are
        // cut off.
        auto frames = static_cast<std::size_t>(seconds * 1000);
        return AudioClip::Decode(testing_support::MakeWav({.sampleRate = 1000, .frames = frames}), "clip");
    }
    // Gives each source its own object. The clip is set after the component has been added, so
    // tests start the sound themselves with Play.
    AudioSource* Source(std::shared_ptr<AudioClip> clip) {
        auto* source = SceneObject::Create("Speaker")->AddComponent<AudioSource>();
        source->SetClip(std::move(clip));
        return source;
    }
    Recording recording_;
};

TEST_F(AudioMixerTest, AClipPlaysForItsLengthInRealTime) {
    auto* source = Source(Clip(0.5)); // 30 frames of 1/60 s
    source->Play();
    EXPECT_TRUE(source->isPlaying());
    int frames = 0;
    // The bound of 100 ends the loop if the source never stops.
    while (source->isPlaying() && frames < 100) {
        eng().RunFrame();
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    // A source that has reached its end is back at the start, not at 0.5.
    EXPECT_DOUBLE_EQ(source->time(), 0);
    EXPECT_EQ(eng().Extension<AudioMixer>().PlayingCount(), 0u);
}

TEST_F(AudioMixerTest, EndOfClipFollowsRealTimeNotGameTime) {
    auto* source = Source(Clip(0.5));
    eng().GetTime().timeScale = 0; // a paused game still hears its sounds end
    source->Play();
    // The clip needs 30 frames, so 40 leave some room; with game time standing still it would
    // never end.
    EXPECT_TRUE(eng().RunUntil([&] { return !source->isPlaying(); }, 40));
}

TEST_F(AudioMixerTest, ALoopingSourceWrapsAndPlaysOn) {
    auto* source = Source(Clip(0.25));
    source->SetLoop(true);
    source->Play();
    // 40 frames are about 0.667 s, so the clip of 0.25 s has wrapped twice and stands near 0.167.
    eng().RunFrames(40);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_LT(source->time(), 0.25);
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    eng().RunFrame();
    EXPECT_EQ(eng().Extension<AudioMixer>().PlayingCount(), 0u);
}

TEST_F(AudioMixerTest, PlayAgainRestartsFromTheBeginning) {
    auto* source = Source(Clip(0.5));
    source->Play();
    eng().RunFrames(20);
    source->Play();
    EXPECT_DOUBLE_EQ(source->time(), 0);
    // Counted from the second Play, the clip lasts 30 frames again: 29 aren't enough and one more
    // is. Without the restart it would end after 10.
    EXPECT_FALSE(eng().RunUntil([&] { return !source->isPlaying(); }, 29));
    EXPECT_TRUE(eng().RunUntil([&] { return !source->isPlaying(); }, 1));
}

TEST_F(AudioMixerTest, NoClipOrAnInactiveSourcePlaysNothing) {
    // Without a clip, Play leaves the source stopped.
    auto* none = Source(nullptr);
    none->Play();
    EXPECT_FALSE(none->isPlaying());

    auto* off = Source(Clip(1));
    off->SetEnabled(false);
    off->Play();
    EXPECT_FALSE(off->isPlaying());
    EXPECT_TRUE(log_.Contains("Can not play a disabled audio source"));
}

TEST_F(AudioMixerTest, DeactivatingOrDestroyingStopsTheSound) {
    auto* source = Source(Clip(1));
    source->Play();
    source->gameObject().SetActive(false);
    EXPECT_FALSE(source->isPlaying());

    auto* other = Source(Clip(1));
    other->Play();
    Object::Destroy(&other->gameObject());
    // Destroying takes effect while frames run. The count of 0 covers both sources, the
    // deactivated one included.
    eng().RunFrames(2);
    EXPECT_EQ(eng().Extension<AudioMixer>().PlayingCount(), 0u);
}

TEST_F(AudioMixerTest, PlayOnAwakeStartsWhenEnabledWithAClip) {
    auto* obj = SceneObject::Create("Music");
    // Made inactive before the source is added, so that the source is first enabled when it
    // already has its clip. Playing on awake is on by default, as nothing here turns it on.
    obj->SetActive(false);
    auto* source = obj->AddComponent<AudioSource>();
    source->SetClip(Clip(1));
    EXPECT_FALSE(source->isPlaying());
    obj->SetActive(true);
    EXPECT_TRUE(source->isPlaying());

    source->Stop();
    source->SetPlayOnAwake(false);
    // Switching the object off and on enables the source again, this time without a start.
    obj->SetActive(false);
    obj->SetActive(true);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioMixerTest, AnotherClipStopsThePlayingOne) {
    auto* source = Source(Clip(1));
    source->Play();
    // Even a clip of the same length stops the sound, and the new one doesn't start by itself.
    source->SetClip(Clip(1));
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioMixerTest, TheOutputHearsEveryVoiceWithTheListenerVolume) {
    auto& mixer = eng().Extension<AudioMixer>();
    mixer.SetOutput(std::make_unique<RecordingOutput>(&recording_));
    auto* a = Source(Clip(1));
    a->SetVolume(0.25f);
    a->Play();
    auto* b = Source(Clip(1));
    b->SetVolume(3); // clamped
    b->Play();
    AudioListener::SetVolume(0.5f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.5f);
    eng().RunFrames(2);
    ASSERT_EQ(recording_.frames.size(), 2u);
    ASSERT_EQ(recording_.frames[1].size(), 2u);
    // The source's own volume arrives unscaled: 0.25, not 0.125. The listener volume of 0.5 is
    // passed beside the voices, and the volume of 3 has become 1.
    EXPECT_FLOAT_EQ(recording_.frames[1][0].volume, 0.25f);
    EXPECT_FLOAT_EQ(recording_.frames[1][1].volume, 1.0f);
    // Looks at the second frame because the position there is one frame into the clip, which a
    // voice stuck at 0 would fail.
    EXPECT_NEAR(recording_.frames[1][0].position, 1.0 / 60, 1e-9);
    EXPECT_NEAR(recording_.frames[1][0].seconds, 1.0 / 60, 1e-9);
    EXPECT_EQ(recording_.listenerVolumes.back(), 0.5f);
}

TEST_F(AudioMixerTest, ADestroyedClipEndsItsSource) {
    auto clip = Clip(1);
    auto* source = Source(clip);
    source->Play();
    // The test and the source still hold the clip, so it is the Destroy call that ends the sound,
    // at the next frame, and not the last reference going away.
    clip->Destroy();
    eng().RunFrame();
    EXPECT_FALSE(source->isPlaying());
}

} // namespace
