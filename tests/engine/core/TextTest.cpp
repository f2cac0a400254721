/*
 * Pins down the edge cases of the string helpers Trim, Split and ReplaceAll, mainly empty input
 * and repeated separators.
 */
#include "engine/core/Text.h"

#include <gtest/gtest.h>

using engine::ReplaceAll;
using engine::Split;
using engine::Trim;

namespace {

TEST(TextTest, TrimDropsWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(Trim(" \t a b \r\n\v\f"), "a b");
    EXPECT_EQ(Trim("a"), "a");
    EXPECT_EQ(Trim(" \r\n "), "");
    EXPECT_EQ(Trim(""), "");
}

TEST(TextTest, SplitKeepsEmptyParts) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(Split("path|md5", '|'), (V{"path", "md5"}));
    // Three separators make four parts; likewise, empty text makes one empty part rather than
    // none.
    EXPECT_EQ(Split("|a||", '|'), (V{"", "a", "", ""}));
    EXPECT_EQ(Split("whole", '|'), (V{"whole"}));
    EXPECT_EQ(Split("", '|'), (V{""}));
}

TEST(TextTest, ReplaceAllGoesLeftToRightWithoutRescanning) {
    // The first two slashes become one, and the third has no partner left.
    EXPECT_EQ(ReplaceAll("a///b", "//", "/"), "a//b");
    EXPECT_EQ(ReplaceAll("Vitial_1_Vitial", "Vitial", "Moregame"), "Moregame_1_Moregame");
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa"); // the replacement is not looked at again
    // An empty search text matches nothing, so the input comes back unchanged.
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("file://x", "file://", ""), "x");
}

} // namespace
