/*
 * Writes a small content source tree into a temporary folder and wraps the packer, md5sum and
 * unzip as shell commands. The constructor lays down the sources; a test may add or overwrite some
 * with Source, then loads the tree in-process with Load or hands quoted paths to Packer. A command
 * with the wrong exit status is reported by EXPECT, so the test goes on with whatever output came
 * back.
 */
#pragma once
// A content source folder made in set-up, and the command-line checks the publishing tests share.
#include "tests/common/Command.h"
#include "tests/common/ContentSite.h"
#include "tests/common/EngineFixture.h"
#include "tools/packer/ContentSource.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

class ContentTest : public ::testing::Test {
protected:
    ContentTest() {
        Source("content.json", R"({"platform": "android", "channel": "production",
            "mainapp": {"version": 12},
            "subapps": [{"name": "room1", "version": 3, "local": true},
                        {"name": "level2", "version": 5},
                        {"name": "room3", "version": 3, "local": true}],
            "package": {"resVersion": 4, "timeOut": 10}})");
        Source("mainapp/bundles/mainapp", "manifest");
        // The pattern files all differ in size, so no two of them can be mistaken for each other.
        Source("mainapp/bundles/comm.bndl", PatternBytes(70000, 1));
        Source("mainapp/bundles/pages/next.bndl", PatternBytes(300, 2));
        Source("mainapp/raw/icon.png", PatternBytes(500, 3));
        Source("mainapp/bytes/HotLogic.dll.bytes", PatternBytes(4000, 4));
        Source("mainapp/bundles/.DS_Store", "hidden");
        Source("room1/bundles/room1", "room1 manifest");
        Source("room1/bundles/room1_bg.bndl", PatternBytes(9000, 5));
        Source("room1/raw/voice/hello.ogg", PatternBytes(800, 6));
        Source("level2/bundles/level2", "level2 manifest");
        Source("room3/bundles/room3", "room3 manifest");
    }

    void Source(const std::string& path, const std::string& bytes) { WriteFile(source() / path, bytes); }
    std::filesystem::path source() const { return dir_.path() / "content"; }
    std::filesystem::path out() const { return dir_.path() / "out"; }

    packer::Content Load(const packer::Overrides& overrides = {}) {
        std::string error;
        auto content = packer::LoadContent(source(), overrides, &error);
        EXPECT_TRUE(content) << error;
        // An empty Content stands in after a failed load, since dereferencing the empty result
        // would be undefined.
        return content ? *content : packer::Content{};
    }

    // What md5sum says of a file.
    static std::string Md5sum(const std::filesystem::path& file) {
        const auto run = RunCommand("md5sum '" + file.string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        // md5sum prints the digest, a space and then the name, so the cut at the first space
        // leaves the digest.
        return run.output.substr(0, run.output.find(' '));
    }
    // packer with these arguments, expecting that exit status; its standard output and error.
    static std::string Packer(const std::string& arguments, int expectedStatus) {
        const auto run = RunCommand(std::string(PACKER_PATH) + " " + arguments);
        EXPECT_EQ(run.status, expectedStatus) << arguments << "\n" << run.output;
        return run.output;
    }
    // Single quotes keep the shell from splitting or expanding the path, which must not contain
    // one itself.
    static std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
    static void ExpectUnzipAccepts(const std::filesystem::path& archive) {
        // -t checks the entries against their stored checksums without extracting them.
        const auto run = RunCommand("unzip -tq '" + archive.string() + "'");
        EXPECT_EQ(run.status, 0) << archive << ": " << run.output;
    }

    TempDir dir_;
};

} // namespace testing_support
