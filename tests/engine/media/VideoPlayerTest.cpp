/*
 * Checks the MP4 header reader and the video player that is driven by engine frames. The fixture
 * writes small generated files into the engine's data directory and puts a player on a new scene
 * object. A player goes from unprepared to prepared on a later frame, then plays until its length
 * is reached, and reports these steps through events. The tests therefore subscribe first, start
 * the player, and run frames until the state or counter they wait for appears.
 */
#include "engine/media/VideoPlayer.h"

#include "engine/core/SceneObject.h"
#include "engine/media/Mp4Header.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"
#include "tests/common/RealTimeWait.h"

using namespace engine;
using testing_support::Mp4Format;

namespace {

class VideoPlayerTest : public testing_support::EngineTest {
protected:
    // Writes the file and answers its path. A second call with the same name replaces the first
    // file, so videos needed side by side want different names.
    std::string Video(const Mp4Format& format, const std::string& name = "v.mp4") {
        auto path = dataDir() / name;
        testing_support::WriteBytes(path, testing_support::MakeMp4(format));
        return path.string();
    }
    VideoPlayer* Player(const std::string& url) {
        auto* player = SceneObject::Create("Video")->AddComponent<VideoPlayer>();
        player->url = url;
        return player;
    }
};

TEST_F(VideoPlayerTest, TheHeaderGivesSizeAndDurationWhereverItIs) {
    // Covers the four combinations of short or long time fields with the header before or after
    // the rest of the file; the answer must not depend on either.
    for (bool longTimes : {false, true})
        for (bool last : {false, true}) {
            auto info = ReadMp4Header(
                Video({.width = 1280, .height = 720, .seconds = 6.5, .longTimes = longTimes, .headerLast = last}));
            ASSERT_TRUE(info) << longTimes << last;
            EXPECT_EQ(info->width, 1280);
            EXPECT_EQ(info->height, 720);
            EXPECT_DOUBLE_EQ(info->duration, 6.5);
        }
    std::string error;
    testing_support::WriteBytes(dataDir() / "no.mp4", testing_support::Bytes("this is not a video file at all"));
    EXPECT_FALSE(ReadMp4Header(dataDir() / "no.mp4", &error));
    // The error pointer is optional: the later calls leave it out and must still fail cleanly.
    EXPECT_FALSE(error.empty());
    auto cut = testing_support::MakeMp4({});
    cut.resize(60); // the header box claims more than the file holds
    testing_support::WriteBytes(dataDir() / "cut.mp4", cut);
    EXPECT_FALSE(ReadMp4Header(dataDir() / "cut.mp4"));
    EXPECT_FALSE(ReadMp4Header(dataDir() / "missing.mp4"));
}

TEST_F(VideoPlayerTest, PreparedOnALaterFrameThenPlaysToItsEnd) {
    auto* player = Player(Video({.width = 320, .height = 240, .seconds = 2}));
    int prepared = 0, ended = 0;
    auto s1 = player->prepareCompleted.Subscribe([&] { ++prepared; });
    auto s2 = player->loopPointReached.Subscribe([&] { ++ended; });
    player->Prepare();
    // Prepare must not raise the event from inside the call; callers can still finish their setup
    // after it.
    EXPECT_EQ(prepared, 0);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return player->isPrepared(); }));
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(player->width(), 320);
    EXPECT_EQ(player->height(), 240);
    EXPECT_DOUBLE_EQ(player->length(), 2);

    player->Play();
    const double start = eng().GetTime().time;
    // The frame limit keeps a player that never ends from hanging the test; the elapsed time check
    // then catches an end that comes too early or late.
    eng().RunUntil([&] { return ended > 0; }, 600);
    EXPECT_NEAR(eng().GetTime().time - start, 2, 0.05);
    EXPECT_FALSE(player->isPlaying());
    // Runs on past the end to show that a video that does not loop reports its end once.
    eng().RunFrames(60);
    EXPECT_EQ(ended, 1);

    player->isLooping = true;
    player->Stop();
    EXPECT_EQ(player->time(), 0);
    player->Play();
    // 300 frames cover 5 s of engine time. A 2 s loop ends twice in that span, the third end being
    // due at 6 s, so the count goes from 1 to 3.
    eng().RunFrames(60 * 5);
    EXPECT_EQ(ended, 3); // at 2 s and 4 s
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(VideoPlayerTest, PlayingAnUnpreparedVideoPreparesItFirst) {
    auto* player = Player(Video({.seconds = 1}));
    player->Play();
    // Play on an unprepared player is remembered rather than refused: isPlaying stays false until
    // preparation is done, then turns true without a second call.
    EXPECT_FALSE(player->isPlaying());
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return player->isPlaying(); }));
}

TEST_F(VideoPlayerTest, AFileThatIsNoVideoRaisesAnError) {
    testing_support::WriteBytes(dataDir() / "bad.mp4", testing_support::Bytes("garbage"));
    auto* player = Player((dataDir() / "bad.mp4").string());
    std::string error;
    auto s = player->errorReceived.Subscribe([&](const std::string& e) { error = e; });
    player->Play();
    // The failure arrives through the event on a later frame, not from Play itself, so frames must
    // run before the state is checked.
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return !error.empty(); }));
    EXPECT_FALSE(player->isPrepared());
    EXPECT_FALSE(player->isPlaying());
}

} // namespace
