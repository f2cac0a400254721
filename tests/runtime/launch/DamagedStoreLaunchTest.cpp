// The launch on a device whose key-value store is damaged or can't be opened: it hands over all the same,
// with its start mark kept in a fresh store (or, when nothing can be written, in memory for the run).
#include "runtime/assets/SQLite.h"
#include "tests/common/DamagedStore.h"
#include "tests/common/ReadOnlyFolder.h"
#include "tests/runtime/launch/LaunchFixture.h"

#include <gmock/gmock.h>

#include <algorithm>

using launch_test::LaunchTest;
using testing_support::StoreDamage;

namespace {

constexpr const char* kStartMark = "home_loading_start_time";

class DamagedStoreLaunchTest : public LaunchTest {
protected:
    void Launch() {
        PackageContent();
        PublishContent();
        StartLaunch();
    }
    void ExpectTheStartMarkKeptWithOneStoreErrorLine() {
        EXPECT_TRUE(SQLiteExtension::SQLite::Instance().ContainKey("mainapp", kStartMark));
        const auto errors = log_.Messages(engine::LogType::Error);
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const std::string& line) { return line.rfind("SQLite>>> ", 0) == 0; }),
                  1)
            << testing::PrintToString(errors);
    }
};

class DamagedStoreFileTest : public DamagedStoreLaunchTest, public testing::WithParamInterface<StoreDamage> {};

TEST_P(DamagedStoreFileTest, HandsOverWithTheStartMarkKept) {
    testing_support::WriteDamagedStore(dataDir() / "data.db", GetParam());
    Launch();
    ASSERT_TRUE(RunToNextPage());
    ExpectTheStartMarkKeptWithOneStoreErrorLine();
}

INSTANTIATE_TEST_SUITE_P(Launch, DamagedStoreFileTest,
                         testing::Values(StoreDamage::Garbage, StoreDamage::Truncated, StoreDamage::WrongSchema,
                                         StoreDamage::FolderInPlace),
                         [](const auto& param) { return testing_support::DamageName(param.param); });

// Nothing of the content unpacks either, so the next page's bundle is missing: the launch gets as far as
// activating the game-logic loader.
TEST_F(DamagedStoreLaunchTest, AReadOnlyDataFolderOnTheFirstLaunchHandsOver) {
    testing_support::ReadOnlyFolder readOnly(dataDir());
    if (!readOnly.ready())
        GTEST_SKIP() << readOnly.why();
    Launch();
    ASSERT_TRUE(testing_support::RunUntilReal(
        eng(), [this] { return page_->loadDll->activeSelf(); }, 20));
    ExpectTheStartMarkKeptWithOneStoreErrorLine();
}

} // namespace
