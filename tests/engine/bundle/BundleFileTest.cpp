/*
 * Builds a small valid bundle in memory, then damages copies of it and checks that the reader
 * refuses what no longer adds up. The byte positions below follow the file layout and let a test
 * overwrite a single field. Truncated and flipped copies also go through AssetBundle, which must
 * accept a file whose table reads and refuse a cut one.
 */
#include "engine/bundle/BundleFile.h"
#include "engine/bundle/AssetBundle.h"
#include "tests/common/MediaFixtures.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Bytes;

namespace {

// Header: magic 0, version 4, flags 6, count 8, file size 12; the first entry's record starts at 20.
constexpr std::size_t kVersion = 4, kFlags = 6, kCount = 8, kFileSize = 12, kFirstEntry = 20;

// Overwrites in place, lowest byte first: the value 2 over two bytes becomes 02 00. The vector
// doesn't grow, so at + bytes must stay within it, and bytes may be 8 at most to keep the shift
// below the width of v.
void PutLe(std::vector<uint8_t>& b, std::size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first name is one byte long, which fixes the record positions used further down. Text and
// Bytes share the name "a", so changing one type byte is enough to make a duplicate.
std::vector<uint8_t> SmallBundle() {
    BundleWriter w;
    EXPECT_TRUE(w.Add(EntryType::Text, "a", Bytes("hello")));
    EXPECT_TRUE(w.Add(EntryType::Bytes, "a", Bytes("xy")));
    EXPECT_TRUE(w.Add(EntryType::Template, "page", Bytes(R"({"name": "Page"})")));
    return w.Write();
}

TEST(BundleFileTest, TheTableListsEveryEntryWithItsPayload) {
    auto bytes = SmallBundle();
    std::string error;
    auto table = ReadBundleTable(bytes, &error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ((*table)[0].type, EntryType::Text);
    EXPECT_EQ((*table)[1].type, EntryType::Bytes);
    EXPECT_EQ((*table)[2].name, "page");
    // The offset counts from the start of the whole file, not from the end of the table.
    auto text = [&](const BundleEntry& e) {
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(e.offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(e.offset + e.size));
    };
    EXPECT_EQ(text((*table)[0]), "hello");
    EXPECT_EQ(text((*table)[1]), "xy");
    EXPECT_EQ(text((*table)[2]), R"({"name": "Page"})");
}

TEST(BundleFileTest, TheWriterRefusesNamesItCannotStore) {
    BundleWriter w;
    std::string error;
    EXPECT_TRUE(w.Add(EntryType::Text, "a", {}));
    EXPECT_FALSE(w.Add(EntryType::Text, "a", {}, &error));
    EXPECT_NE(error.find("already"), std::string::npos);
    EXPECT_TRUE(w.Add(EntryType::Font, "a", {})); // another type may share the name
    EXPECT_FALSE(w.Add(EntryType::Text, "", {}));
    // The length limit is inclusive: one character more is refused, exactly the limit is stored.
    EXPECT_FALSE(w.Add(EntryType::Text, std::string(kMaxEntryNameLength + 1, 'n'), {}));
    EXPECT_TRUE(w.Add(EntryType::Text, std::string(kMaxEntryNameLength, 'n'), {}));
    EXPECT_TRUE(ReadBundleTable(w.Write()));
    EXPECT_TRUE(ReadBundleTable(BundleWriter().Write())); // an empty bundle is a bundle
}

TEST(BundleFileTest, EveryTruncationAndAnyTrailingByteIsNoBundle) {
    const auto bytes = SmallBundle();
    // n stops one short of the full size, so a bundle that lacks just its last byte is tried too.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(ReadBundleTable(cut)) << "length " << n;
        EXPECT_FALSE(AssetBundle::LoadFromMemory(cut)) << "length " << n;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(ReadBundleTable(longer));
}

TEST(BundleFileTest, LyingHeadersAndRecordsAreNoBundle) {
    const auto good = SmallBundle();
    // A record is type (1 byte), reserved (1), name length (2), name, offset (8), size (8). With
    // the one-byte name "a" the offset lies at 20 + 4 + 1 = 25 and the size at 33.
    const std::size_t nameLength = kFirstEntry + 2, offset = kFirstEntry + 5, size = kFirstEntry + 13;
    struct Case {
        const char* label;
        std::size_t at;
        uint64_t value;
        int bytes;
    };
    // The overflow case sets the offset to 2^64 - 3; with the size of 5 the sum wraps round to 2,
    // which a plain offset + size check would let through. The duplicate case writes at 20 + 21 =
    // 41, the type byte of the second record, and so turns (Bytes, "a") into a second (Text, "a").
    const Case cases[] = {
        {"bad magic", 0, 'X', 1},
        {"newer version", kVersion, 2, 2},
        {"unknown flags", kFlags, 1, 2},
        {"count of four billion", kCount, 0xFFFFFFFF, 4},
        {"one entry more", kCount, 4, 4},
        {"one entry less", kCount, 2, 4},
        {"file size off by one", kFileSize, good.size() - 1, 8},
        {"huge file size", kFileSize, ~0ull, 8},
        {"unknown entry type", kFirstEntry, 99, 1},
        {"type zero", kFirstEntry, 0, 1},
        {"reserved byte set", kFirstEntry + 1, 1, 1},
        {"name length zero", nameLength, 0, 2},
        {"name longer than the table", nameLength, 60000, 2},
        {"payload past the end", offset, good.size(), 8},
        {"payload inside the table", offset, 0, 8},
        {"huge payload size", size, ~0ull, 8},
        {"offset and size overflowing", offset, ~0ull - 2, 8},
        {"duplicate entry", kFirstEntry + 4 + 1 + 16, static_cast<uint64_t>(EntryType::Text), 1},
    };
    for (auto& c : cases) {
        auto bytes = good;
        PutLe(bytes, c.at, c.value, c.bytes);
        std::string error;
        EXPECT_FALSE(ReadBundleTable(bytes, &error)) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
    }
}

TEST(BundleFileTest, AnyFlippedByteIsEitherNoBundleOrAConsistentOne) {
    const auto good = SmallBundle();
    for (std::size_t i = 0; i < good.size(); ++i)
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            auto bytes = good;
            bytes[i] ^= flip;
            auto table = ReadBundleTable(bytes);
            // A flip inside a payload or a name can leave a well-formed table, so a successful
            // read is no failure; it only has to pass the checks below.
            if (!table)
                continue;
            for (auto& e : *table) {
                EXPECT_LE(e.offset + e.size, bytes.size()) << "byte " << i;
                EXPECT_FALSE(e.name.empty());
            }
            auto bundle = AssetBundle::LoadFromMemory(bytes);
            ASSERT_TRUE(bundle);
            for (auto& name : bundle->GetAllAssetNames()) {
                bundle->LoadAsset(name, AssetType::TextAsset);
                bundle->LoadAsset(name, AssetType::Template); // a damaged template is a failed load
            }
        }
}

TEST(BundleFileTest, EntryTypeNamesRoundTrip) {
    for (auto type : {EntryType::Texture, EntryType::SpriteSheet, EntryType::AudioClip, EntryType::Text,
                      EntryType::Bytes, EntryType::Template, EntryType::Font, EntryType::Manifest})
        EXPECT_EQ(ParseEntryType(EntryTypeName(type)), type);
    EXPECT_EQ(ParseEntryType("audio"), EntryType::AudioClip);
    EXPECT_FALSE(ParseEntryType("image"));
}

} // namespace
