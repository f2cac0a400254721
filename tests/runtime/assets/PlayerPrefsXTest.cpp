/*
 * Checks how longs, colours, booleans and vectors are kept as plain Prefs entries, with the larger
 * ones spread over suffixed keys such as t_lowBits and c_red. Several tests write through
 * PlayerPrefsX and read through Prefs, or the reverse, which pins the stored layout as well as the
 * round trip. Others leave parts out to show which default fills the gap.
 */
#include "runtime/assets/PlayerPrefsX.h"

#include "engine/io/Prefs.h"
#include "tests/common/EngineFixture.h"

#include <cstdint>
#include <limits>

using engine::Color;
using engine::Prefs;
using engine::Vector3;
using resident::PlayerPrefsX;
using testing_support::EngineTest;

namespace {

class PlayerPrefsXTest : public EngineTest {};

TEST_F(PlayerPrefsXTest, LongsAreStoredAsTheirSignedHalves) {
    struct Case {
        std::int64_t value;
        std::int32_t low, high;
    };
    // 2^32 - 1 is the telling case: its low half is stored as -1 and its high half as 0. Joining
    // them must not extend the low half's sign, or -1 would come back.
    constexpr std::int64_t two32 = std::int64_t{1} << 32;
    for (auto [value, low, high] : std::initializer_list<Case>{
             {-1, -1, -1},
             {two32, 0, 1},
             {two32 - 1, -1, 0},
             {0, 0, 0},
             {std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int32_t>::min()},
             {std::numeric_limits<std::int64_t>::max(), -1, std::numeric_limits<std::int32_t>::max()},
             {0x123456789ABCDEF0, static_cast<std::int32_t>(0x9ABCDEF0u), 0x12345678}}) {
        SCOPED_TRACE(value);
        auto halves = PlayerPrefsX::SplitLong(value);
        EXPECT_EQ(halves.lowBits, low);
        EXPECT_EQ(halves.highBits, high);
        PlayerPrefsX::SetLong("t", value);
        // The default 42 is none of the expected halves, so a missing entry cannot pass for a
        // stored one.
        EXPECT_EQ(Prefs::GetInt("t_lowBits", 42), low);
        EXPECT_EQ(Prefs::GetInt("t_highBits", 42), high);
        EXPECT_EQ(PlayerPrefsX::GetLong("t"), value);
    }
}

TEST_F(PlayerPrefsXTest, MissingHalvesReadAsZeroOrAsTheDefaultsHalf) {
    EXPECT_EQ(PlayerPrefsX::GetLong("none"), 0);
    const std::int64_t fallback = (std::int64_t{5} << 32) | 7;
    EXPECT_EQ(PlayerPrefsX::GetLong("none", fallback), fallback);
    Prefs::SetInt("half_lowBits", 9); // the high half is missing
    // Each half falls back by itself: the stored 9 joins the default's high half 5, and without a
    // default the high half is 0.
    EXPECT_EQ(PlayerPrefsX::GetLong("half", fallback), (std::int64_t{5} << 32) | 9);
    EXPECT_EQ(PlayerPrefsX::GetLong("half"), 9);
}

TEST_F(PlayerPrefsXTest, ColoursDefaultToOpaqueWhiteAndCountAsWrittenOnceRedExists) {
    const Color fallback{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(PlayerPrefsX::GetColor("c"), (Color{1, 1, 1, 1}));
    EXPECT_EQ(PlayerPrefsX::GetColor("c", fallback), fallback);

    Prefs::SetFloat("c_red", 0.25f);
    EXPECT_EQ(PlayerPrefsX::GetColor("c"), (Color{0.25f, 1, 1, 1}));
    // Once c_red exists the caller's fallback is ignored altogether; the channels still missing
    // read as 1, not as 0.2, 0.3 and 0.4.
    EXPECT_EQ(PlayerPrefsX::GetColor("c", fallback), (Color{0.25f, 1, 1, 1}));

    PlayerPrefsX::SetColor("c", {0.5f, 0.0f, 0.75f, 0.125f});
    EXPECT_EQ(Prefs::GetFloat("c_alpha"), 0.125f);
    EXPECT_EQ(PlayerPrefsX::GetColor("c", fallback), (Color{0.5f, 0.0f, 0.75f, 0.125f}));
}

TEST_F(PlayerPrefsXTest, BooleansAreTrueOnlyForTheIntegerOne) {
    EXPECT_FALSE(PlayerPrefsX::GetBool("b"));
    EXPECT_TRUE(PlayerPrefsX::GetBool("b", true));
    EXPECT_TRUE(PlayerPrefsX::SetBool("b", true));
    EXPECT_EQ(Prefs::GetInt("b"), 1);
    EXPECT_TRUE(PlayerPrefsX::GetBool("b", false));
    Prefs::SetInt("b", 2);
    EXPECT_FALSE(PlayerPrefsX::GetBool("b"));
    // The default stands in for a missing entry only. A stored 2 is false even when the default is
    // true.
    EXPECT_FALSE(PlayerPrefsX::GetBool("b", true));
    Prefs::SetFloat("b", 1.0f); // a float entry is not the integer 1
    EXPECT_FALSE(PlayerPrefsX::GetBool("b"));
}

TEST_F(PlayerPrefsXTest, VectorsDefaultToZeroAndSurviveARestart) {
    EXPECT_EQ(PlayerPrefsX::GetVector3("v"), (Vector3{0, 0, 0}));
    PlayerPrefsX::SetVector3("v", {1.5f, -2.0f, 1e-5f});
    PlayerPrefsX::SetLong("l", -2);
    // No explicit save comes before the restart, so the setters' values must reach storage without
    // one. The long -2 is split into -2 and -1.
    Restart({});
    EXPECT_EQ(PlayerPrefsX::GetVector3("v"), (Vector3{1.5f, -2.0f, 1e-5f}));
    EXPECT_EQ(PlayerPrefsX::GetLong("l"), -2);
}

} // namespace
