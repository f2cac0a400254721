/*
 * Checks where log lines go: to subscribed listeners, at once from the main thread and on the next
 * frame from others, and to stderr, where a level and an optional time stamp shape the output. The
 * tests collect what listeners hear and capture stderr to compare the two.
 */
#include "engine/core/Log.h"
#include "tests/common/EngineFixture.h"

#include <regex>
#include <thread>

using namespace engine;
using testing_support::EngineTest;

namespace {

class LogTest : public EngineTest {};

TEST_F(LogTest, MainThreadLinesArriveAtOnceOthersOnTheNextFrame) {
    std::vector<std::pair<std::string, bool>> seen;
    auto sub = Log::Subscribe(
        [&](const std::string& m, const std::string&, LogType) { seen.emplace_back(m, eng().IsMainThread()); });
    Log::Warning("here");
    ASSERT_EQ(seen.size(), 1u);
    std::thread([] { Log::Error("from a worker"); }).join();
    // The worker has been joined, so its line is already logged; the count of 1 shows that it
    // waits for the frame.
    EXPECT_EQ(seen.size(), 1u);
    eng().RunFrame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, "from a worker");
    EXPECT_TRUE(seen[1].second);
    auto errors = log_.Messages(LogType::Error);
    EXPECT_EQ(errors, std::vector<std::string>{"from a worker"});
}

// The level filters what the echo prints, never what listeners get; the time stamp leads each line.
TEST_F(LogTest, TheLevelFiltersTheEchoAndTimeStampsLeadTheLine) {
    std::vector<std::string> heard;
    auto sub = Log::Subscribe([&](const std::string& m, const std::string&, LogType) { heard.push_back(m); });
    struct Case {
        LogLevel level;
        std::string printed;
    };
    // Exceptions print even at the Error level, and the stack text "at here" appears only at
    // Debug.
    const Case cases[] = {
        {LogLevel::Error, "E: e\nX: x\n"},
        {LogLevel::Warning, "E: e\nW: w\nX: x\n"},
        {LogLevel::Info, "E: e\nW: w\nI: i\nX: x\n"},
        {LogLevel::Debug, "E: e\nat here\nW: w\nI: i\nX: x\n"},
    };
    for (const auto& c : cases) {
        heard.clear();
        Log::SetLevel(c.level);
        testing::internal::CaptureStderr();
        Log::Print(LogType::Error, "e", "at here");
        Log::Print(LogType::Warning, "w");
        Log::Print(LogType::Log, "i");
        Log::Print(LogType::Exception, "x");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << static_cast<int>(c.level);
        // Logged after the capture was read, so its own echo stays out of the comparison. The
        // listener gets it even at the Error level and has heard none of the four Print calls.
        Log::Info("to listeners");
        EXPECT_EQ(heard, std::vector<std::string>{"to listeners"});
    }
    Log::SetTimestamps(true);
    testing::internal::CaptureStderr();
    Log::Print(LogType::Warning, "stamped");
    const std::string stamped = testing::internal::GetCapturedStderr();
    // These settings belong to Log as a whole, so the stamps and the last case's Debug level would
    // otherwise carry over to later lines.
    Log::SetTimestamps(false);
    Log::SetLevel(LogLevel::Info);
    EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z W: stamped\n)")))
        << stamped;
    EXPECT_EQ(ParseLogLevel("warning"), LogLevel::Warning);
    EXPECT_EQ(ParseLogLevel("verbose"), std::nullopt);
}

} // namespace
