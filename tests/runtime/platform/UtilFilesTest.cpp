/*
 * Checks the path, digest, file and JSON helpers of Util, mostly against real files below the
 * fixture's data folder. Inputs are made with Touch and written results are read back with Read,
 * so a fault in the helpers cannot hide itself. Failures show in different ways, and the tests pin
 * down which: file operations throw std::system_error, JSON conversions throw
 * std::invalid_argument, and some lookups and the digest step answer with an empty or false
 * result. Members of JSON objects must come out in the order in which they went in.
 */
#include "runtime/platform/OrderedJson.h"
#include "runtime/platform/Util.h"
#include "tests/common/EngineFixture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

using resident::Util;
using testing::ElementsAre;
using testing::Pair;
using testing::UnorderedElementsAre;

namespace {

namespace fs = std::filesystem;

class UtilFilesTest : public testing_support::EngineTest {
protected:
    // Joins with forward slashes on every system, matching the paths that the expected log
    // messages contain.
    std::string Path(const std::string& relative) const { return (dataDir() / relative).generic_string(); }
    // Creates the parent folders first, as an ofstream does not; an existing file is replaced.
    static void Touch(const fs::path& p, const std::string& content = {}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // Binary mode leaves zero bytes and line ends as they are, so content can be compared byte for
    // byte.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(UtilFilesTest, PathFormsPerPlatform) {
    const std::string package = packageDir().generic_string();
    const std::string data = dataDir().generic_string();
    const std::string streaming = package + "/StreamingAssets";
    struct Case {
        engine::Platform platform;
        std::string dataPath, relativePath, contentPath;
    };
    // The phones share the data folder and differ in the content path; Editor and Desktop both use
    // StreamingAssets inside the package folder.
    const Case cases[] = {
        {engine::Platform::Android, data + "/", "file:///" + data + "/", "jar:file://" + package + "!/assets/"},
        {engine::Platform::IOS, data + "/", "file:///" + data + "/", package + "/Raw/"},
        {engine::Platform::Editor, streaming + "/", "file://" + streaming + "/", package + "/"},
        {engine::Platform::Desktop, streaming + "/", "file://" + streaming + "/", package + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(engine::PlatformName(c.platform)));
        eng().App().SetPlatform(c.platform);
        EXPECT_EQ(Util::DataPath(), c.dataPath);
        EXPECT_EQ(Util::GetRelativePath(), c.relativePath);
        EXPECT_EQ(Util::AppContentPath(), c.contentPath);
    }
    // Desktop came last in the table, so it is still the platform here. Its prefix has two
    // slashes, so a folder beginning with "/" gives three in all, where the phones' prefix would
    // give four.
    EXPECT_EQ(Util::GetRelativePath().rfind("file:////", 0), std::string::npos); // desktop: a plain URL
    EXPECT_TRUE(fs::is_directory(Util::GetRelativePath().substr(7)));            // that names the folder
}

TEST_F(UtilFilesTest, Md5IsLowerCaseHexOfTheUtf8Bytes) {
    EXPECT_EQ(Util::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // These two characters are six bytes in UTF-8; another encoding would give another digest.
    EXPECT_EQ(Util::md5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST_F(UtilFilesTest, Md5FileMatchesKnownDigests) {
    Touch(Path("fox.txt"), "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(Util::md5file(Path("fox.txt")), "9e107d9d372bb6826bd81d3542a419d6");
    Touch(Path("empty"));
    EXPECT_EQ(Util::md5file(Path("empty")), "d41d8cd98f00b204e9800998ecf8427e");

    // Longer than one read, so the digest must carry across reads.
    std::string big((4 << 20) + 3, '\0');
    // The size is 4 MiB and 3 bytes, which leaves a short remainder after reads of a power of two.
    // The pattern repeats every 251 bytes, so it does not line up with such blocks, and a lost or
    // swapped block would change the digest.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 251);
    Touch(Path("big.bin"), big);
    EXPECT_EQ(Util::md5file(Path("big.bin")), "4eb3cb40b29217875872fde6b100e432");
}

TEST_F(UtilFilesTest, Md5FileFailures) {
    EXPECT_THROW(Util::md5file(Path("missing.bin")), std::system_error);

    // A directory opens but cannot be read: the digest step fails, is logged and answers "".
    fs::create_directories(Path("folder"));
    EXPECT_EQ(Util::md5file(Path("folder")), "");
    auto errors = log_.Messages(engine::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("md5file() fail, error:", 0), 0u) << errors[0];
    // Longer than the prefix alone, so a reason follows the colon.
    EXPECT_GT(errors[0].size(), std::string("md5file() fail, error:").size());
}

TEST_F(UtilFilesTest, GetAllFilesNameFiltersHiddenTemporaryAndMetaFiles) {
    // The first three names must drop out. "meta.txt" must stay, which shows that "meta" counts as
    // an ending and not as the start of a name.
    for (auto* name : {"_tmp.png", ".DS_Store", "a.png.meta", "a.png", "b.jpg", "meta.txt"})
        Touch(dataDir() / "pics" / name);
    // A folder inside the folder is not a file and must not be listed.
    fs::create_directories(dataDir() / "pics" / "sub");
    auto names = Util::GetAllFilesName(Path("pics"));
    ASSERT_TRUE(names.has_value());
    EXPECT_THAT(*names, UnorderedElementsAre("a.png", "b.jpg", "meta.txt"));

    // No value is distinct from an empty list: it means that the folder does not exist, and it
    // comes with one error line.
    EXPECT_FALSE(Util::GetAllFilesName(Path("nowhere")).has_value());
    EXPECT_THAT(log_.Messages(engine::LogType::Error), ElementsAre("文件名:" + Path("nowhere") + "不存在！"));
}

TEST_F(UtilFilesTest, CheckIsHaveFilesNameComparesExactly) {
    Touch(dataDir() / "pics" / "a.jpeg");
    Touch(dataDir() / "pics" / "A.png");
    // Neither file matches "a": .jpeg is not an accepted extension, and "A" differs in case.
    // Adding a.jpg below turns the answer to true.
    EXPECT_FALSE(Util::CheckIsHaveFilesName(Path("pics"), "a"));
    EXPECT_TRUE(Util::CheckIsHaveFilesName(Path("pics"), "A"));
    Touch(dataDir() / "pics" / "a.jpg");
    EXPECT_TRUE(Util::CheckIsHaveFilesName(Path("pics"), "a"));
    EXPECT_FALSE(Util::CheckIsHaveFilesName(Path("nowhere"), "a"));
    // A missing folder is answered with false and no log line here, unlike in GetAllFilesName.
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(UtilFilesTest, WriteBytesCreatesTheChainAndReplaces) {
    const std::string target = Path("x/y/z/f.bin");
    const std::vector<std::uint8_t> first{1, 2, 3, 0, 5}, second{9};
    Util::WriteBytes(target, first);
    // The length of 5 is given because the literal holds a zero byte, where a string built without
    // it would end.
    EXPECT_EQ(Read(target), std::string("\x01\x02\x03\x00\x05", 5));
    Util::WriteBytes(target, second); // shorter: nothing of the old content may remain
    EXPECT_EQ(Read(target), "\x09");
    Touch(Path("plain"));
    // "plain" is a file, so no folder of that name can be made on the way to the target.
    EXPECT_THROW(Util::WriteBytes(Path("plain/f.bin"), first), std::system_error);
}

TEST_F(UtilFilesTest, DirectoryAndFileOperations) {
    Touch(dataDir() / "d" / "e" / "f.txt", "x");
    EXPECT_TRUE(Util::HaveDirectory(Path("d")));
    EXPECT_FALSE(Util::HaveDirectory(Path("d/e/f.txt")));
    EXPECT_THROW(Util::DeleteDirectory(Path("d"), false), std::system_error); // not empty
    // A file or a missing path is an error for DeleteDirectory even when it may delete
    // recursively. After the three refusals the tree must still be whole, which the check on f.txt
    // confirms.
    EXPECT_THROW(Util::DeleteDirectory(Path("d/e/f.txt"), true), std::system_error);
    EXPECT_THROW(Util::DeleteDirectory(Path("gone"), true), std::system_error);
    EXPECT_TRUE(fs::exists(Path("d/e/f.txt")));

    EXPECT_THROW(Util::DeleteFile(Path("d/e")), std::system_error);
    Util::DeleteFile(Path("d/e/f.txt"));
    EXPECT_FALSE(fs::exists(Path("d/e/f.txt")));
    // Deleting f.txt has left d/e empty, so the form that is not recursive now succeeds.
    Util::DeleteDirectory(Path("d/e"), false);
    EXPECT_FALSE(Util::HaveDirectory(Path("d/e")));
    Touch(dataDir() / "d" / "e" / "g" / "h.txt");
    Util::DeleteDirectory(Path("d"), true);
    EXPECT_FALSE(Util::HaveDirectory(Path("d")));
}

TEST_F(UtilFilesTest, GetFileTextReadsUtf8WithoutTheByteOrderMark) {
    // The bytes EF BB BF are the UTF-8 byte order mark. Just these are dropped; the newline at the
    // end comes back.
    Touch(Path("t.json"), "\xEF\xBB\xBF{\"名\":1}\n");
    EXPECT_EQ(Util::GetFileText(Path("t.json")), "{\"名\":1}\n");
    EXPECT_THROW(Util::GetFileText(Path("missing.json")), std::system_error);
}

TEST_F(UtilFilesTest, ClearMemoryAsksTheCachesToUnload) {
    int unloads = 0;
    auto sub = eng().unloadUnusedAssets.Subscribe([&] { ++unloads; });
    Util::ClearMemory();
    // No frame runs in between, so the subscribers must have been called before ClearMemory
    // returned.
    EXPECT_EQ(unloads, 1);
}

TEST_F(UtilFilesTest, DictionaryJsonKeepsMemberOrder) {
    auto dic = Util::JsonToDictionary(R"({"z":"last","a":"中文","n":12,"b":true})");
    // Numbers and booleans become their JSON text, 12 turning into "12". ElementsAre also checks
    // the order, z before a, which a sorted map would lose.
    EXPECT_THAT(dic, ElementsAre(Pair("z", "last"), Pair("a", "中文"), Pair("n", "12"), Pair("b", "true")));
    EXPECT_EQ(Util::DictionaryToJson({{"z", "1"}, {"a", "say \"hi\""}}), R"({"z":"1","a":"say \"hi\""})");
    EXPECT_EQ(Util::DictionaryToJson({}), "{}");
    // Three forms are refused: a nested object as a value, an array at the top level, and text
    // that breaks off.
    EXPECT_THROW(Util::JsonToDictionary(R"({"a":{"b":"c"}})"), std::invalid_argument);
    EXPECT_THROW(Util::JsonToDictionary(R"(["a"])"), std::invalid_argument);
    EXPECT_THROW(Util::JsonToDictionary("{"), std::invalid_argument);
    EXPECT_THROW(Util::DictionaryToJson({{"k", "\xFF"}}), std::invalid_argument); // not UTF-8
}

TEST_F(UtilFilesTest, ListJsonAndArrayValues) {
    EXPECT_THAT(Util::JsonToList(R"([ "b", "a", "" ])"), ElementsAre("b", "a", ""));
    EXPECT_EQ(Util::ListToJson({"b", "a"}), R"(["b","a"])");
    EXPECT_EQ(Util::ListToJson({}), "[]");
    // A list takes strings alone, whereas JsonToDictionary turns a number into text.
    EXPECT_THROW(Util::JsonToList("[1]"), std::invalid_argument);

    const auto array = Util::JsonToJObject(R"([ 1, {"b": 2, "a": [null]} ])");
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[1]["b"], 2);
    EXPECT_TRUE(array[1]["a"][0].is_null());
    EXPECT_EQ(array.dump(), R"([1,{"b":2,"a":[null]}])"); // members keep their order
    // The top level must be an array; an object is refused in spite of the method's name.
    EXPECT_THROW(Util::JsonToJObject(R"({"a":1})"), std::invalid_argument);
    EXPECT_THROW(Util::JsonToJObject("[1,"), std::invalid_argument);
}

TEST_F(UtilFilesTest, JsonNestedDeeperThanTheLimitIsRefusedRatherThanRunningTheStackOut) {
    // Found with the player records' fuzz target: the ordered JSON type copies deep members recursively while an
    // object grows, so deep "[" overflowed the stack (4 kB of them under the sanitizers, 200 kB optimised).
    auto nested = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    // Tests the limit from both sides: exactly kMaxJsonDepth brackets pass and come back
    // unchanged, one more is refused. For scale, nested(2) is "[[1]]".
    const std::string deepest = nested(resident::kMaxJsonDepth);
    EXPECT_EQ(Util::JsonToJObject(deepest).dump(), deepest);
    EXPECT_THROW(Util::JsonToJObject(nested(resident::kMaxJsonDepth + 1)), std::invalid_argument);
    // A second member follows the deep one, so the object would still be growing with the deep
    // value inside it; the refusal has to come before that.
    EXPECT_THROW(Util::JsonToDictionary(R"({"a": )" + nested(100000) + R"(, "b": 1})"), std::invalid_argument);
}

} // namespace
