#pragma once
// A data folder in a temporary directory with the main app's staging: the plan, the install and its journal
// tried on files written by hand.
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "tests/common/EngineFixture.h"
#include "tests/runtime/hotupdate/ZipMaker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace resident {

inline std::string Md5(const std::string& s) {
    return Util::md5(s);
}

class UpdatePlanTest : public ::testing::Test {
public:
    std::string P() const { return dir_.str(); }
    Staging Stage() const { return {P(), "mainapp"}; }
    void Put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories((dir_.path() / path).parent_path());
        testing_support::WriteAll(dir_.path() / path, bytes);
    }
    // What the download queue writes for a listed path.
    void Fetch(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(Stage().File(path)).parent_path());
        testing_support::WriteAll(Stage().File(path), bytes);
    }
    std::string Read(const std::string& path) const { return testing_support::ReadAll(dir_.path() / path); }
    bool Has(const std::string& path) const { return std::filesystem::exists(dir_.path() / path); }
    static VersionFile Server(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string body;
        for (const auto& [path, content] : files)
            body += path + "|" + Md5(content) + "\n";
        return *ParseVersionFile(body);
    }
    static std::vector<std::string> Paths(const VersionFile& server, const std::vector<std::uint32_t>& files) {
        std::vector<std::string> paths;
        for (const auto index : files)
            paths.emplace_back(server.files[index].path);
        return paths;
    }
    UpdatePlan Plan(const VersionFile& server) const {
        return PlanUpdate(server, ReadInstalledList(Stage().InstalledFile()), Stage());
    }
    bool Install(const UpdatePlan& plan, const VersionFile& server, std::string* error = nullptr) {
        InstallGate gate;
        return InstallUpdate(plan, server, Stage(), gate, error);
    }
    // Nothing of an install is left beside the installed files.
    bool NoLeftovers() const { return !std::filesystem::exists(dir_.path() / ".staging"); }

    testing_support::TempDir dir_;
};

} // namespace resident
