/*
 * Checks that AudioClip decodes WAV and Ogg Vorbis bytes into the right samples and turns damaged
 * input into a failed decode. Input is generated from a WavFormat, and WavSample gives the
 * expected value of a frame, so decoded sound can be compared with its source. The damage tests
 * start from a good file and change single header fields, cut it at many lengths or flip bits. The
 * Ogg tests skip themselves when the encoder isn't installed.
 */
#include "engine/media/AudioClip.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;
using testing_support::MakeWav;
using testing_support::WavFormat;

namespace {

// Writes the lowest byte first, as WAV headers need: 1000000 is 0x000F4240 and becomes 40 42 0F
// 00. The caller must leave room for four bytes at the offset.
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// MakeWav's layout: RIFF size at 4, format at 20, channels 22, rate 24, byte rate 28, block 32, bits 34, data
// size at 40, samples from 44.
constexpr std::size_t kRiffSize = 4, kFormat = 20, kChannels = 22, kRate = 24, kByteRate = 28, kBlock = 32, kBits = 34,
                      kDataSize = 40;

TEST(AudioClipTest, DecodesPcmWavAtEverySampleSize) {
    for (int bits : {8, 16, 24, 32}) {
        // 2000 frames at 8000 Hz last 0.25 s, the length expected below.
        WavFormat format{.channels = 2, .sampleRate = 8000, .bitsPerSample = bits, .frames = 2000};
        std::string error;
        auto clip = AudioClip::Decode(MakeWav(format), "tone", false, &error);
        ASSERT_TRUE(clip) << bits << ": " << error;
        EXPECT_EQ(clip->name(), "tone");
        EXPECT_EQ(clip->channels(), 2);
        EXPECT_EQ(clip->frequency(), 8000);
        EXPECT_EQ(clip->samples(), 2000);
        EXPECT_DOUBLE_EQ(clip->length(), 0.25);
        EXPECT_FALSE(clip->streamed());

        // The buffer holds interleaved samples, while GetData counts in frames: 200 floats for two
        // channels are 100 frames, read from frame 1000 on.
        std::vector<float> out(2 * 100);
        ASSERT_EQ(clip->GetData(out, 1000), 100u);
        // One step of an 8-bit sample is 1/128, about 0.008, so it needs the wide tolerance; a
        // 16-bit step is about 0.00003.
        const float tolerance = bits == 8 ? 0.01f : 0.0001f;
        for (std::size_t i = 0; i < 100; ++i) {
            EXPECT_NEAR(out[2 * i], testing_support::WavSample(format, 1000 + i), tolerance) << bits;
            EXPECT_EQ(out[2 * i], out[2 * i + 1]);
        }
    }
}

// Asks for more than is left: from frame 30 of 50 only 20 come back. A start at the end, a
// negative start and a destroyed clip all give 0 frames.
TEST(AudioClipTest, GetDataStopsAtTheEnd) {
    auto clip = AudioClip::Decode(MakeWav({.frames = 50}), "short");
    ASSERT_TRUE(clip);
    std::vector<float> out(100);
    EXPECT_EQ(clip->GetData(out, 30), 20u);
    EXPECT_EQ(clip->GetData(out, 50), 0u);
    EXPECT_EQ(clip->GetData(out, -1), 0u);
    clip->Destroy();
    EXPECT_EQ(clip->GetData(out, 0), 0u);
}

TEST(AudioClipTest, AWavWithALyingHeaderIsAFailedDecode) {
    // Mono with 16 bits makes a frame of 2 bytes, so the data has 200 bytes and the file 244. The
    // cases below build on these numbers.
    const auto good = MakeWav({.channels = 1, .sampleRate = 8000, .bitsPerSample = 16, .frames = 100});
    // Returns a changed copy, so each case has one fault and the good file stays as it is.
    auto with = [&](auto change) {
        auto b = good;
        change(b);
        return b;
    };
    // A data size of 199 ends inside a frame. The size 0xFFFFFFF0 plus the 44 bytes before the
    // samples would wrap round to 28 in 32 bits and look as if it fitted. The RIFF size leaves out
    // the first 8 bytes, so the right value is 236 and the full file size of 244 is too large.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"data larger than the file", with([](auto& b) { Put32(b, kDataSize, 1000000); })},
        {"data size near 4 GiB", with([](auto& b) { Put32(b, kDataSize, 0xFFFFFFF0u); })},
        {"RIFF larger than the file", with([](auto& b) { Put32(b, kRiffSize, static_cast<uint32_t>(b.size())); })},
        {"no channels", with([](auto& b) { Put16(b, kChannels, 0); })},
        {"zero sample rate", with([](auto& b) { Put32(b, kRate, 0); })},
        {"block size not the frame size", with([](auto& b) { Put16(b, kBlock, 4); })},
        {"byte rate off", with([](auto& b) { Put32(b, kByteRate, 1); })},
        {"12-bit samples", with([](auto& b) { Put16(b, kBits, 12); })},
        {"compressed format", with([](auto& b) { Put16(b, kFormat, 2); })},
        {"half a frame", with([](auto& b) { Put32(b, kDataSize, 199); })},
        {"not WAVE", with([](auto& b) { b[8] = 'X'; })},
        {"empty", {}},
    };
    for (auto& [label, bytes] : cases) {
        std::string error;
        EXPECT_FALSE(AudioClip::Decode(bytes, "bad", false, &error)) << label;
        EXPECT_FALSE(error.empty()) << label;
    }
}

// Even a file that lacks only its last byte fails, because its header still promises the full
// data; it isn't decoded as a shorter clip.
TEST(AudioClipTest, EveryTruncationOfAWavIsAFailedDecode) {
    const auto good = MakeWav({.frames = 20});
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(AudioClip::Decode({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)}, "cut"))
            << "length " << n;
}

class OggClipTest : public ::testing::Test {
protected:
    testing_support::TempDir dir_;
};

TEST_F(OggClipTest, DecodesOggVorbisThroughItsLengthAndSamples) {
    // 11025 frames at 22050 Hz make half a second.
    WavFormat format{.channels = 1, .sampleRate = 22050, .bitsPerSample = 16, .frames = 22050 / 2};
    auto ogg = testing_support::MakeOgg(format, dir_.path());
    if (!ogg)
        GTEST_SKIP() << "oggenc (vorbis-tools) is not installed; scripts/bootstrap installs it";
    std::string error;
    auto clip = AudioClip::Decode(*ogg, "music", true, &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->frequency(), 22050);
    EXPECT_EQ(clip->samples(), 22050 / 2);
    EXPECT_NEAR(clip->length(), 0.5, 1e-6);
    EXPECT_TRUE(clip->streamed());

    // Lossy, but still the 440 Hz sine: compare a stretch in the middle.
    std::vector<float> out(200);
    ASSERT_EQ(clip->GetData(out, 5000), 200u);
    double error2 = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        error2 += std::pow(out[i] - testing_support::WavSample(format, 5000 + i), 2);
    // The limit is on the root mean square of the error, so single samples may be further off as
    // long as the stretch as a whole matches.
    EXPECT_LT(std::sqrt(error2 / out.size()), 0.05);
}

TEST_F(OggClipTest, DamagedOggStreamsNeverCrash) {
    auto ogg = testing_support::MakeOgg({.frames = 4000}, dir_.path());
    if (!ogg)
        GTEST_SKIP() << "oggenc (vorbis-tools) is not installed; scripts/bootstrap installs it";
    // The headers are what a decode checks: every cut inside them fails; later cuts may pass with fewer samples.
    std::vector<float> out(256);
    // Steps of 7 bytes keep the number of decodes down while the cuts still fall at many different
    // places.
    for (std::size_t n = 0; n < ogg->size(); n += 7) {
        auto clip = AudioClip::Decode({ogg->begin(), ogg->begin() + static_cast<std::ptrdiff_t>(n)}, "cut");
        // The lengths 0, 7 and so on up to 56 must fail; from 63 on, either result is accepted.
        if (n < 60) {
            EXPECT_FALSE(clip) << "length " << n;
        }
        // A clip that did decode is also read, since damage may only matter once samples are
        // wanted.
        if (clip)
            clip->GetData(out, 0);
    }
    auto flipped = *ogg;
    // The first 40 bytes stay intact, so the stream still begins like an Ogg file and the damage
    // lies further in.
    for (std::size_t i = 40; i < flipped.size(); i += 13)
        flipped[i] ^= 0x5A;
    // Both outcomes are fine; the test passes if decoding and reading come back at all.
    if (auto clip = AudioClip::Decode(flipped, "noise"))
        clip->GetData(out, 100);
}

} // namespace
