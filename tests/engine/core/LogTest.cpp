#include "engine/core/Log.h"
#include "tests/common/EngineFixture.h"

#include <thread>

using namespace engine;
using testing_support::EngineTest;

namespace {

class LogTest : public EngineTest {};

TEST_F(LogTest, MainThreadLinesArriveAtOnceOthersOnTheNextFrame) {
    std::vector<std::pair<std::string, bool>> seen;
    auto sub = Log::Subscribe([&](const std::string& m, const std::string&, LogType) {
        seen.emplace_back(m, eng().IsMainThread());
    });
    Log::Warning("here");
    ASSERT_EQ(seen.size(), 1u);
    std::thread([] { Log::Error("from a worker"); }).join();
    EXPECT_EQ(seen.size(), 1u);
    eng().RunFrame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, "from a worker");
    EXPECT_TRUE(seen[1].second);
    auto errors = log_.Messages(LogType::Error);
    EXPECT_EQ(errors, std::vector<std::string>{"from a worker"});
}

} // namespace
