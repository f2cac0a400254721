/*
 * Checks how pack names follow from an app and a pack kind, and how the "md5|size" text of a pack
 * is parsed and written back. Parsing gives an optional, empty for the malformed texts listed
 * below.
 */
#include "runtime/hotupdate/PackMeta.h"

#include <gtest/gtest.h>

#include <vector>

using namespace resident;

namespace {

constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";

TEST(PackMetaTest, NamesThePacksOfAnApp) {
    EXPECT_EQ(PackName("room1", BytesFile), "room1bytes.zip");
    EXPECT_EQ(PackName("room1", ABFile), "room1.zip");
    EXPECT_EQ(PackName("room1", RawFile), "room1raw.zip");
    EXPECT_EQ(BuiltInPackName(BytesFile), "bytes.zip");
    EXPECT_EQ(BuiltInPackName(ABFile), "mainapp.zip");
    EXPECT_EQ(BuiltInPackName(RawFile), "mainappraw.zip");
}

TEST(PackMetaTest, ReadsDigestAndSizeAndIgnoresMalformedMetadata) {
    const std::string md5 = kMd5;
    auto meta = ParseZipMeta(md5 + "|1048576");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->md5, md5);
    EXPECT_EQ(meta->size, 1048576);
    EXPECT_EQ(ZipMetaText(*meta), md5 + "|1048576");
    // White space around the size, a CR LF included, is dropped. 2147483647 is the largest signed
    // 32-bit value; one more, in the list below, must be refused rather than wrap.
    meta = ParseZipMeta(md5 + "| 2147483647 \r\n");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->size, 2147483647);

    const std::vector<std::string> malformed{
        "",          "\n",        md5,           md5 + "|",          md5 + "|12|34", md5 + "|12kb",
        md5 + "|-1", md5 + "|+5", md5 + "|0x10", md5 + "|2147483648"};
    for (const auto& bad : malformed)
        EXPECT_FALSE(ParseZipMeta(bad)) << '"' << bad << '"';
}

} // namespace
