/*
 * Checks the parts of Util that answer questions about the platform and the language, write to the
 * log, convert numbers, draw random values and build or read short texts. The tests put the engine
 * in a known state through the fixture, such as a platform, a language or a clock time, and then
 * call Util's static functions, which take no engine as an argument. Many expectations are tables
 * walked by a loop, with a trace that names the row that failed. Util::gIsIOS is the one piece of
 * static state written here, so the fixture puts it back after each test.
 */
#include "runtime/platform/Util.h"
#include "tests/common/EngineFixture.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>

using resident::Util;
using testing::ElementsAre;

namespace {

class UtilPlatformTest : public testing_support::EngineTest {
protected:
    // gIsIOS is static and outlives the engine of one test, so a value left by a table row would
    // change what IsIOS and IsAndroid answer in a later test of the same process.
    void TearDown() override {
        Util::gIsIOS = false;
        EngineTest::TearDown();
    }
};

TEST_F(UtilPlatformTest, PlatformTests) {
    using engine::Platform;
    // In the editor the flag chooses which phone is simulated: false gives android, true gives
    // ios, and mobile stays false both times. The two phone rows set the flag against their
    // platform to show that it has no effect there.
    struct Case {
        Platform platform;
        bool gIsIOS;
        bool mobile, editor, android, ios;
    };
    const Case cases[] = {
        {Platform::Editor, false, false, true, true, false}, // whatever the host system is
        {Platform::Editor, true, false, true, false, true},
        {Platform::Android, true, true, false, true, false}, // the editor switch counts only in the editor
        {Platform::IOS, false, true, false, false, true},
        {Platform::Desktop, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(engine::PlatformName(c.platform)) + (c.gIsIOS ? " gIsIOS" : ""));
        eng().App().SetPlatform(c.platform);
        Util::gIsIOS = c.gIsIOS;
        EXPECT_EQ(Util::IsMobile(), c.mobile);
        EXPECT_EQ(Util::IsEditor(), c.editor);
        EXPECT_EQ(Util::IsAndroid(), c.android);
        EXPECT_EQ(Util::IsIOS(), c.ios);
        EXPECT_FALSE(Util::IsIOSCNArea());
    }
}

TEST_F(UtilPlatformTest, LanguageTests) {
    using engine::SystemLanguage;
    using IsLanguage = bool (*)();
    // Each predicate must hold for its own language and fail for the other nine in the loop below.
    // English and French have no entry, so for them every predicate has to be false.
    const std::pair<SystemLanguage, IsLanguage> only[] = {
        {SystemLanguage::Spanish, Util::IsSpanish},    {SystemLanguage::Russian, Util::IsRussian},
        {SystemLanguage::Japanese, Util::IsJanpanese}, {SystemLanguage::German, Util::IsGerman},
        {SystemLanguage::Korean, Util::IsKorean},
    };
    for (auto language :
         {SystemLanguage::ChineseSimplified, SystemLanguage::ChineseTraditional, SystemLanguage::Chinese,
          SystemLanguage::Spanish, SystemLanguage::Russian, SystemLanguage::Japanese, SystemLanguage::German,
          SystemLanguage::Korean, SystemLanguage::English, SystemLanguage::French}) {
        SCOPED_TRACE(std::string(engine::LanguageName(language)));
        eng().App().SetSystemLanguage(language);
        // Three languages count as Chinese: the two scripts and the general value. The expected
        // answer comes from the name's prefix.
        EXPECT_EQ(Util::IsChinese(), engine::LanguageName(language).starts_with("Chinese"));
        for (auto& [target, test] : only)
            EXPECT_EQ(test(), language == target);
    }
}

TEST_F(UtilPlatformTest, LogLevels) {
    Util::Log("i");
    Util::LogWarning("w");
    Util::LogError("e");
    // ElementsAre compares the whole list, so a message logged twice or under a second level fails
    // as well.
    EXPECT_THAT(log_.Messages(engine::LogType::Log), ElementsAre("i"));
    EXPECT_THAT(log_.Messages(engine::LogType::Warning), ElementsAre("w"));
    EXPECT_THAT(log_.Messages(engine::LogType::Error), ElementsAre("e"));
}

TEST_F(UtilPlatformTest, IntegerConversions) {
    EXPECT_EQ(Util::Int(7), 7);
    EXPECT_EQ(Util::Int(2.5), 2); // numbers round to the nearest, ties to even
    EXPECT_EQ(Util::Int(3.5), 4);
    EXPECT_EQ(Util::Int(-2.5), -2);
    EXPECT_EQ(Util::Int(2.6f), 3);
    EXPECT_EQ(Util::Int("42"), 42);
    EXPECT_EQ(Util::Int(std::string(" -7 ")), -7);
    EXPECT_EQ(Util::Int("+5"), 5);
    EXPECT_EQ(Util::Int(true), 1);
    EXPECT_EQ(Util::Long("3000000000"), 3000000000LL);
    EXPECT_EQ(Util::Long(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min());

    // Text has to be a whole number: "4.5" is refused, although the number 2.5 is rounded. "+-1"
    // guards against dropping the plus and reading the rest as -1.
    for (const char* bad : {"", "4.5", "abc", "12a", "+-1", "+"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Util::Int(bad), std::invalid_argument);
    }
    // Text that is no number gives invalid_argument, while a number that can be read but does not
    // fit gives out_of_range.
    EXPECT_THROW(Util::Int("3000000000"), std::out_of_range);
    EXPECT_THROW(Util::Int(3000000000LL), std::out_of_range);
    // The range is not symmetric: 2147483648.0 is 2^31, one above the largest int, while -2^31 is
    // the smallest int and must convert.
    EXPECT_THROW(Util::Int(2147483648.0), std::out_of_range);
    EXPECT_EQ(Util::Int(-2147483648.0), std::numeric_limits<int>::min());
    // This is 2^63. The largest int64 becomes this same value when converted to double, so a bound
    // check written as "greater than the maximum" would let it through.
    EXPECT_THROW(Util::Long(9223372036854775808.0), std::out_of_range);
    EXPECT_THROW(Util::Long(std::numeric_limits<std::uint64_t>::max()), std::out_of_range);
    // NaN compares false with both bounds, so a plain range check does not catch it.
    EXPECT_THROW(Util::Int(std::numeric_limits<double>::quiet_NaN()), std::out_of_range);
}

TEST_F(UtilPlatformTest, FloatRoundsTheDecimalValueTiesToEven) {
    struct Case {
        Util::NumberOrText in;
        float out;
    };
    // Results have two decimals, and a tie goes to the even last digit: 0.125 gives 0.12, 0.375
    // gives 0.38, 1.005 gives 1.00 and 9.995 gives 10.00. 1.1251 lies above the tie and goes up.
    const Case cases[] = {
        {0.125, 0.12f},
        {0.375, 0.38f},
        {-0.125, -0.12f},
        {0.135f, 0.14f},
        {2.675, 2.68f}, // stored as 2.67499995...,
                        // written 2.675: the tie
                        // it looks like
        {"2.675", 2.68f},
        {1.005, 1.0f},
        {0.126, 0.13f},
        {1.1251, 1.13f},
        {0.994, 0.99f},
        {9.995, 10.0f},
        {7, 7.0f},
        {"0.5", 0.5f},
        {1e-7, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(Util::Float(c.in), c.out);
    }
    EXPECT_THROW(Util::Float("1,5"), std::invalid_argument);
}

TEST_F(UtilPlatformTest, RandomNumbersStayInTheirRanges) {
    // The upper bound is excluded, so 3 is the one possible result.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Util::RandomInt(3, 4), 3);
    // An empty range returns its lower bound.
    EXPECT_EQ(Util::RandomInt(5, 5), 5);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = Util::RandomInt(-2, 8);
        ASSERT_GE(v, -2);
        ASSERT_LT(v, 8);
        seen.insert(v);
    }
    // From -2 to 7 there are ten values, and 2000 draws make missing one of them practically
    // impossible.
    EXPECT_EQ(seen.size(), 10u);
    for (int i = 0; i < 2000; ++i) {
        float f = Util::Random(0.5f, 1.5f);
        ASSERT_GE(f, 0.5f);
        // Unlike RandomInt, the float version may return its upper bound.
        ASSERT_LE(f, 1.5f);
    }
    EXPECT_EQ(Util::Random(2.0f, 2.0f), 2.0f);
}

TEST_F(UtilPlatformTest, Identifiers) {
    // Uid returns what follows the last underscore, or the whole text if there is none.
    EXPECT_EQ(Util::Uid("shop_item_12"), "12");
    EXPECT_EQ(Util::Uid("plain"), "plain");
    EXPECT_EQ(Util::Uid("trailing_"), "");

    // The form of a random (version 4) UUID in lower case: the third group starts with 4, the
    // fourth with 8, 9, a or b.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> guids;
    for (int i = 0; i < 100; ++i) {
        std::string g = Util::GUID();
        ASSERT_TRUE(std::regex_match(g, form)) << g;
        guids.insert(g);
    }
    EXPECT_EQ(guids.size(), 100u);
}

TEST_F(UtilPlatformTest, TimeStringFollowsTheEngineClock) {
    clock().SetUtcMillis(1234567890123);
    EXPECT_EQ(Util::GetTimeString(), "1234567890123");
    clock().Advance(1.5);
    // The text is a plain count of milliseconds, so 1.5 s adds 1500.
    EXPECT_EQ(std::stoll(Util::GetTimeString()) - 1234567890123, 1500);
}

TEST_F(UtilPlatformTest, FormatColor) {
    EXPECT_EQ(Util::FormatColor("1,0.5,0"), (engine::Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(Util::FormatColor("0.1, 0.2 ,0.3"), (engine::Color{0.1f, 0.2f, 0.3f, 1}));
    // Red cannot be read and becomes 1, green is read as 0.2, and the empty blue part becomes
    // 0.87.
    EXPECT_EQ(Util::FormatColor("x,0.2,"), (engine::Color{1, 0.2f, 0.87f, 1})); // unparsed parts keep defaults
    EXPECT_EQ(Util::FormatColor("0,0,0,0.5"), (engine::Color{0, 0, 0, 1}));     // alpha is always 1
}

} // namespace
