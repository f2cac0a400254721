/*
 * Fixes the text forms in which the store keeps numbers and booleans, and what the parser accepts
 * in return. Exact texts are listed for the values where the form changes, random bit patterns
 * check that ToText and FromText undo each other, and the last test lists what must be refused.
 * Stored files contain these texts, so a change of form affects values that are already saved.
 */
#include "runtime/assets/ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace SQLiteExtension;

namespace {

// Compares bytes because == is too lenient for this: it calls 0 and -0 equal, so a lost sign would
// go unnoticed.
template <class F> void ExpectSameBits(F a, F b) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " vs " << b;
}

TEST(ValueTextTest, FloatsUseTheShortestGeneralForm) {
    struct Case {
        float value;
        const char* text;
    };
    // The digits are the fewest that still lead back to the same float. 123456789 is stored as
    // 123456792, for which 12345679 is enough, and a zero fills the last place. The smallest
    // subnormal is about 1.4E-45, yet one digit identifies it. The pairs 0.0001 and 1E-05, and 1e8
    // and 1e9, stand on either side of the change to an exponent.
    for (auto [value, text] : std::initializer_list<Case>{{0.5f, "0.5"},
                                                          {-3.0f, "-3"},
                                                          {1e-05f, "1E-05"},
                                                          {0.0001f, "0.0001"},
                                                          {0.1f, "0.1"},
                                                          {100.0f, "100"},
                                                          {1234.5f, "1234.5"},
                                                          {1e8f, "100000000"},
                                                          {1e9f, "1E+09"},
                                                          {123456789.0f, "123456790"},
                                                          {1.5e20f, "1.5E+20"},
                                                          {std::numeric_limits<float>::max(), "3.4028235E+38"},
                                                          {std::numeric_limits<float>::denorm_min(), "1E-45"},
                                                          {0.0f, "0"},
                                                          {-0.0f, "-0"},
                                                          {std::numeric_limits<float>::infinity(), "Infinity"},
                                                          {-std::numeric_limits<float>::infinity(), "-Infinity"},
                                                          {std::numeric_limits<float>::quiet_NaN(), "NaN"}}) {
        EXPECT_EQ(ToText(value), text);
    }
}

TEST(ValueTextTest, DoublesUseTheShortestGeneralForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Size alone doesn't decide the form: 1e15 takes an exponent, while the larger
    // 12345678901234567 is written out with its seventeen digits. That number lies between two
    // doubles and is held as the one ending in 8.
    for (auto [value, text] :
         std::initializer_list<Case>{{0.1, "0.1"},
                                     {1.0 / 3, "0.3333333333333333"},
                                     {123.456, "123.456"},
                                     {1e14, "100000000000000"},
                                     {1e15, "1E+15"},
                                     {12345678901234567.0, "12345678901234568"},
                                     {1.2345678901234567e19, "1.2345678901234567E+19"},
                                     {5e-324, "5E-324"},
                                     {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
                                     {-2.5e-7, "-2.5E-07"}}) {
        EXPECT_EQ(ToText(value), text);
    }
}

TEST(ValueTextTest, EveryFloatingTextReadsBackToTheSameNumber) {
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bits, not random values, spread the samples over the whole range of exponents and
        // both signs.
        auto f = static_cast<std::uint32_t>(random());
        auto d = (static_cast<std::uint64_t>(random()) << 32) | random();
        float asFloat;
        double asDouble;
        std::memcpy(&asFloat, &f, sizeof f);
        std::memcpy(&asDouble, &d, sizeof d);
        if (std::isnan(asFloat) || std::isnan(asDouble))
            continue; // NaN payloads need not survive
        ExpectSameBits(FromText<float>(ToText(asFloat)), asFloat);
        ExpectSameBits(FromText<double>(ToText(asDouble)), asDouble);
    }
    // The loop skips NaN, so it is checked here: it must come back as some NaN, whatever its bits.
    EXPECT_TRUE(std::isnan(FromText<float>(ToText(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(ValueTextTest, IntegersAndBooleans) {
    EXPECT_EQ(ToText(42), "42");
    EXPECT_EQ(ToText(-7), "-7");
    EXPECT_EQ(ToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(ToText(true), "1");
    EXPECT_EQ(ToText(false), "0");
    // Both ends of the ranges must parse; the next test takes the values one step beyond them.
    EXPECT_EQ(FromText<int>("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(FromText<std::int64_t>("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
}

TEST(ValueTextTest, TextThatIsNotOneNumberOfTheTypeThrows) {
    // The whole text must be one decimal integer: spaces on either side, a fraction, an exponent
    // and a hex prefix are all refused. 2147483648 and -2147483649 are one step outside 32 bits,
    // and must throw instead of wrapping round.
    for (const char* text : {"abc", "", "1.5", " 1", "1 ", "2147483648", "-2147483649", "0x10", "1e3"})
        EXPECT_THROW(FromText<int>(text), ParseError) << '"' << text << '"';
    for (const char* text : {"9223372036854775808", "1.0", "12abc"})
        EXPECT_THROW(FromText<std::int64_t>(text), ParseError) << '"' << text << '"';
    // 1e39 is a valid number but exceeds the largest float, about 3.4E+38, so it throws instead of
    // becoming infinity. 1e400 does the same for double below.
    for (const char* text : {"abc", "", "1,5", "1e", "0x1p3", "1e39", "0.5 "})
        EXPECT_THROW(FromText<float>(text), ParseError) << '"' << text << '"';
    for (const char* text : {"abc", "1e400", "--1"})
        EXPECT_THROW(FromText<double>(text), ParseError) << '"' << text << '"';
    try {
        FromText<int>("abc");
        // Reached only if the line above didn't throw; without it the test would pass with the
        // message never checked.
        FAIL() << "no ParseError";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "\"abc\" is not a 32-bit integer");
    }
}

} // namespace
