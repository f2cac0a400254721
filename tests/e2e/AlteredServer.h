#pragma once
// The sample's content server tree, copied so that a test may alter its version 2, served by the in-process
// content server; and what the sample's game logic logs when it runs.
#include "engine/io/Files.h"
#include "runtime/platform/Util.h"
#include "tests/common/ContentSite.h"
#include "tests/e2e/PlayerRun.h"
#include "tools/content-server/ContentServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace e2e {

inline constexpr const char* kVersion2 = "android/production/2";

inline std::string GameLogicRan(int contentVersion, int visit) {
    return "NextPage>>> the game logic runs: content version " + std::to_string(contentVersion) + ", visit " +
           std::to_string(visit);
}

class AlteredServer {
public:
    AlteredServer() {
        std::filesystem::copy(e2e::SampleServer(), root(), std::filesystem::copy_options::recursive);
        server_ = std::make_unique<content_server::ContentServer>(root());
    }
    std::filesystem::path root() const { return dir_.path() / "server"; }
    std::string address() const { return server_->address(); }
    // Lists one more file in version 2's main-app version file, and puts it beside the others.
    void List(const std::string& path, const std::string& bytes) {
        testing_support::WriteFile(root() / kVersion2 / path, bytes);
        const std::filesystem::path versionFile = root() / kVersion2 / "mainapp.txt";
        const std::string text = engine::ReadFile(versionFile).value_or("");
        ASSERT_TRUE(engine::WriteFileAtomic(versionFile, text + path + "|" + resident::Util::md5(bytes) + "\n"));
    }
    // Replaces a file version 2 lists, and its line's digest: the version file stays consistent.
    void Replace(const std::string& path, const std::string& bytes) {
        testing_support::WriteFile(root() / kVersion2 / path, bytes);
        const std::filesystem::path versionFile = root() / kVersion2 / "mainapp.txt";
        std::string text = engine::ReadFile(versionFile).value_or("");
        const auto line = text.find(path + "|");
        ASSERT_NE(line, std::string::npos) << path;
        text.replace(line + path.size() + 1, 32, resident::Util::md5(bytes));
        ASSERT_TRUE(engine::WriteFileAtomic(versionFile, text));
    }
    std::string Served(const std::string& path) const {
        return engine::ReadFile(root() / kVersion2 / path).value_or("not on the server");
    }
    // Content files and packs asked for (version files and the services' configuration aside).
    std::size_t FilesFetched() const {
        std::size_t n = 0;
        for (const auto& request : server_->Requests())
            n += request.path.starts_with("/android/") && !request.path.ends_with(".txt");
        return n;
    }

private:
    testing_support::TempDir dir_;
    std::unique_ptr<content_server::ContentServer> server_;
};

} // namespace e2e
