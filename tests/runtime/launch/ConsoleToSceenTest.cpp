/*
 * Feeds messages to the on-screen console and checks how it splits them into lines, how many it
 * keeps and where it draws them. Calling Log directly tests the splitting alone, while messages
 * sent through engine::Log also show that the component follows the engine's log only while it is
 * enabled. The drawing check reads the label after a whole frame has run.
 */
#include "runtime/launch/ConsoleToSceen.h"

#include "engine/core/SceneObject.h"
#include "tests/common/EngineFixture.h"

using resident::ConsoleToSceen;
using testing_support::EngineTest;

namespace {

class ConsoleToSceenTest : public EngineTest {
protected:
    ConsoleToSceen* console = engine::SceneObject::Create("Console")->AddComponent<ConsoleToSceen>();
};

TEST_F(ConsoleToSceenTest, LongLinesAreCutIntoPiecesOf120Characters) {
    struct Case {
        std::string message;
        std::vector<std::size_t> lengths;
    };
    // A length of exactly 240 gives two pieces and no empty third, while an empty message or an
    // empty line in the middle still takes up one line of length 0.
    const std::vector<Case> cases = {
        {std::string(250, 'x'), {120, 120, 10}},
        {std::string(240, 'y'), {120, 120}},
        {"one\ntwo\nthree", {3, 3, 5}},
        {"", {0}},
        {"a\n\nb", {1, 0, 1}},
    };
    for (auto& c : cases) {
        auto* fresh = engine::SceneObject::Create("C")->AddComponent<ConsoleToSceen>();
        fresh->Log(c.message, "", engine::LogType::Log);
        std::vector<std::size_t> got;
        for (auto& l : fresh->lines())
            got.push_back(l.size());
        EXPECT_EQ(got, c.lengths) << c.message.substr(0, 20);
    }
}

TEST_F(ConsoleToSceenTest, CutsCountCharactersNotBytes) {
    std::string chinese;
    for (int i = 0; i < 121; ++i)
        chinese += "字"; // three bytes each
    console->Log(chinese, "", engine::LogType::Log);
    ASSERT_EQ(console->lines().size(), 2u);
    // 121 characters of 3 bytes: the cut after 120 puts 360 bytes here and leaves one whole
    // character for the next line.
    EXPECT_EQ(console->lines()[0].size(), 360u);
    EXPECT_EQ(console->lines()[1], "字");
}

TEST_F(ConsoleToSceenTest, FollowsTheEngineLogAndKeepsTheLast50Lines) {
    for (int i = 0; i < 60; ++i)
        engine::Log::Info("line " + std::to_string(i));
    ASSERT_EQ(console->lines().size(), 50u);
    EXPECT_EQ(console->lines().front(), "line 10");
    // Each of these lines is 8 characters with its line break, so 16 cover the two oldest lines
    // kept.
    EXPECT_EQ(console->text().substr(0, 16), "line 10\nline 11\n");
    EXPECT_EQ(console->text().substr(console->text().size() - 7), "line 59");

    console->SetEnabled(false);
    engine::Log::Info("unseen");
    EXPECT_EQ(console->lines().back(), "line 59");
}

TEST_F(ConsoleToSceenTest, DrawsScaledFromTheDesignSpace) {
    eng().App().SetScreenSize(2400, 1600);
    console->fontSize = 4;
    engine::Log::Info("hello");
    eng().RunFrame();
    const auto& labels = eng().GetGui().Labels();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].rect, (engine::Rect{20, 20, 1600, 740})); // (20, 20) to (1620, 760)
    EXPECT_EQ(labels[0].fontSize, 10);
    EXPECT_EQ(labels[0].text, "hello");
}

} // namespace
