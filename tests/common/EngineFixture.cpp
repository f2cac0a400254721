/*
 * Gives tests a throwaway directory, a log recorder and an engine that can be rebuilt in place.
 * The directory and the manual clock outlive each engine, so files and clock time carry over a
 * Restart.
 */
#include "tests/common/EngineFixture.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace testing_support {

TempDir::TempDir() {
    // A new name each time: whatever an earlier run left behind (a killed test's files, a mount still in
    // place) is never reused.
    std::string name = (std::filesystem::temp_directory_path() / "resident-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so name holds the real path afterwards.
    if (!::mkdtemp(name.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    path_ = name;
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture()
    : sub_(engine::Log::Subscribe([this](const std::string& m, const std::string&, engine::LogType t) {
          lines_.push_back({t, m});
      })) {}

bool LogCapture::Contains(const std::string& text) const {
    for (auto& l : lines_)
        if (l.message.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> LogCapture::Messages(engine::LogType type) const {
    std::vector<std::string> out;
    for (auto& l : lines_)
        if (l.type == type)
            out.push_back(l.message);
    return out;
}

EngineTest::EngineTest(engine::ApplicationSettings app) : clock_(std::make_shared<engine::ManualClock>()) {
    for (auto* sub : {"package/StreamingAssets", "package/Resources", "package/scenes", "data", "cache"})
        std::filesystem::create_directories(root_.path() / sub);
    Restart(std::move(app));
}

void EngineTest::Restart(engine::ApplicationSettings app) {
    // The old engine is gone before the new one is made, so two never run on the same directories.
    engine_.reset();
    app.packagePath = packageDir();
    app.persistentDataPath = dataDir();
    app.temporaryCachePath = root_.path() / "cache";
    engine::EngineSettings s;
    s.virtualTime = true;
    s.clock = clock_;
    s.app = std::move(app);
    engine_ = std::make_unique<engine::Engine>(std::move(s));
}

void EngineTest::TearDown() {
    engine_.reset();
}

EngineTest::~EngineTest() {
    // Does nothing after TearDown; otherwise it destroys the engine while the log capture and
    // directories still exist.
    engine_.reset();
}

} // namespace testing_support
