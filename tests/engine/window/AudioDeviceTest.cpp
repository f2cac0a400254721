#include "engine/window/AudioDevice.h"
#include "engine/core/SceneObject.h"
#include "engine/io/Files.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"
#include "tests/common/RealTimeWait.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

using namespace engine;

namespace {

// SDL's disk driver writes what the device plays to a file, in real time: what a speaker would have heard.
class AudioDeviceTest : public testing_support::EngineTest {
protected:
    AudioDeviceTest() {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "1", 1); // milliseconds between buffers: drains the queue quickly
    }
    ~AudioDeviceTest() override {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_DISKAUDIODELAY");
    }

    // The loudest sample written so far. The driver writes quickly (silence too), so each look reads on from
    // where the last one stopped.
    float Peak() {
        std::ifstream file(played, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(read_));
        std::vector<float> samples(16384);
        while (file) {
            file.read(reinterpret_cast<char*>(samples.data()),
                      static_cast<std::streamsize>(samples.size() * sizeof(float)));
            const auto got = static_cast<std::size_t>(file.gcount()) / sizeof(float);
            read_ += got * sizeof(float);
            for (std::size_t i = 0; i < got; ++i)
                peak_ = std::max(peak_, std::fabs(samples[i]));
        }
        return peak_;
    }

    testing_support::TempDir dir;
    // Declared after dir, because its initializer needs the folder's path.
    std::string played = (dir.path() / "played.raw").string();

private:
    std::size_t read_ = 0; // bytes of the file looked at
    float peak_ = 0;
};

TEST_F(AudioDeviceTest, WhatTheMixerPlaysReachesTheDevice) {
    std::string error;
    auto device = AudioDevice::Open(&error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(device->driver(), "disk");
    eng().Extension<AudioMixer>().SetOutput(std::move(device));

    auto clip = AudioClip::Decode(testing_support::MakeWav({}), "tone");
    ASSERT_TRUE(clip);
    auto* source = SceneObject::Create("Speaker")->AddComponent<AudioSource>();
    source->SetVolume(0.5f);
    source->SetClip(clip);
    source->SetLoop(true); // sounding until heard, however busy the machine
    source->Play();
    // A half-amplitude sine at half volume, through the mix's headroom.
    constexpr float kExpected = 0.25f * AudioLimiter::kHeadroom;
    EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return Peak() > kExpected * 0.8f; }))
        << "the tone, at half volume, is in what the device played";
    EXPECT_LE(Peak(), kExpected + 1e-3f);
}

TEST_F(AudioDeviceTest, LoudSoundsTogetherAreTurnedDownNotClipped) {
    std::string error;
    auto device = AudioDevice::Open(&error);
    ASSERT_TRUE(device) << error;
    eng().Extension<AudioMixer>().SetOutput(std::move(device));
    // Six half-amplitude sines in step at full volume add up to three times full scale.
    auto clip = AudioClip::Decode(testing_support::MakeWav({}), "tone");
    ASSERT_TRUE(clip);
    for (int i = 0; i < 6; ++i) {
        auto* source = SceneObject::Create("Speaker")->AddComponent<AudioSource>();
        source->SetClip(clip);
        source->SetLoop(true);
        source->Play();
    }
    EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return Peak() > 0.5f; })) << "they are heard, loud";
    EXPECT_LE(Peak(), AudioLimiter::kCeiling + 1e-4f) << "no sample reaches full scale";
}

TEST_F(AudioDeviceTest, SilenceIsWrittenWhenNothingPlays) {
    std::string error;
    auto device = AudioDevice::Open(&error);
    ASSERT_TRUE(device) << error;
    eng().Extension<AudioMixer>().SetOutput(std::move(device));
    // Peak() is 0 for a missing or empty file too, so the silence counts only once samples have
    // been written.
    EXPECT_TRUE(testing_support::RunUntilReal(
        eng(), [&] { return ReadFileBytes(played).value_or(std::vector<uint8_t>{}).size() > 4096; }));
    EXPECT_EQ(Peak(), 0);
}

} // namespace
