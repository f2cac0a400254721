#pragma once
// Shared test helpers: a running engine in virtual time with its own temporary data roots, and a capture of
// the log lines written while a test runs.
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory below the system temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.generic_string(); }

private:
    std::filesystem::path path_;
};

struct LogLine {
    engine::LogType type;
    std::string message;
};

class LogCapture {
public:
    LogCapture();
    const std::vector<LogLine>& lines() const { return lines_; }
    bool Contains(const std::string& text) const;
    // Lines of that type, in order.
    std::vector<std::string> Messages(engine::LogType type) const;

private:
    std::vector<LogLine> lines_;
    engine::Subscription sub_;
};

// Test base with an engine in virtual time (1/60 s frames), a manual wall clock and temporary roots:
// root/package (StreamingAssets/, Resources/, scenes/), root/data (persistent) and root/cache.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() : EngineTest(engine::ApplicationSettings{}) {}
    explicit EngineTest(engine::ApplicationSettings app);
    ~EngineTest() override;
    // Tears the engine down while the test's fixture members still exist, so destroy hooks may use them.
    void TearDown() override;

    engine::Engine& eng() { return *engine_; }
    engine::ManualClock& clock() { return *clock_; }
    std::filesystem::path packageDir() const { return root_.path() / "package"; }
    std::filesystem::path dataDir() const { return root_.path() / "data"; }
    // Makes a new engine with other application settings (the roots stay the same).
    void Restart(engine::ApplicationSettings app);

    TempDir root_;
    std::shared_ptr<engine::ManualClock> clock_;
    std::unique_ptr<engine::Engine> engine_;
    LogCapture log_;
};

} // namespace testing_support
