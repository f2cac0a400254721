/*
 * Plays sound through an AudioDevice and reads back the samples that reached its output file. The
 * fixture sets SDL's environment before a test opens the device, since the driver is chosen at
 * opening. The test then hands the device to the mixer and runs the engine in real time until the
 * file shows what it waits for.
 */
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
#include <cstring>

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

    // The loudest sample written so far.
    float Peak() const {
        const auto bytes = ReadFileBytes(played).value_or(std::vector<uint8_t>{});
        float peak = 0;
        // The file may end in the middle of a sample while it is being written; the bound leaves
        // such a rest out. Ten bytes give two floats.
        for (std::size_t i = 0; i + sizeof(float) <= bytes.size(); i += sizeof(float)) {
            float s = 0;
            std::memcpy(&s, bytes.data() + i, sizeof s);
            peak = std::max(peak, std::fabs(s));
        }
        return peak;
    }

    testing_support::TempDir dir;
    // Declared after dir, because its initializer needs the folder's path.
    std::string played = (dir.path() / "played.raw").string();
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
    source->Play();
    // The tone peaks at 0.5 * 0.5 = 0.25, so passing 0.2 shows that it has arrived, and the check
    // below that it is not too loud.
    EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return Peak() > 0.2f; }))
        << "the tone, at half volume, is in what the device played";
    EXPECT_LE(Peak(), 0.25f + 1e-3f) << "a half-amplitude sine at half volume";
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
