// The boot health record across launches, without the player: which ends of a start roll a release back
// and which leave it.
#include "runtime/hotupdate/BootHealth.h"

#include "runtime/hotupdate/CrashHandler.h"
#include "runtime/platform/Util.h"
#include "tests/common/ContentSite.h"
#include "tests/common/EngineFixture.h"

#include <gtest/gtest.h>

using resident::BootHealth;
namespace fs = std::filesystem;

namespace {

class BootHealthTest : public testing_support::EngineTest {
protected:
    BootHealthTest() { testing_support::WriteFile(dataDir() / "mainapp.txt", "mainapp/a.bndl|digest\n"); }
    ~BootHealthTest() override { resident::CrashHandler::Disarm(); }
    std::string P() const { return dataDir().string(); }
    // A launch that reaches the game logic's entry and is killed before its start is confirmed.
    void KilledDuringStart(std::uint32_t release) {
        EXPECT_FALSE(BootHealth::CheckLastStart(P()));
        BootHealth(P()).Starting(release);
    }
};

TEST_F(BootHealthTest, AGoodReleaseKilledOnceDuringItsStartStays) {
    KilledDuringStart(2);
    EXPECT_FALSE(BootHealth::CheckLastStart(P()));
    BootHealth(P()).Starting(2);
    BootHealth(P()).Confirmed();
    EXPECT_EQ(BootHealth::ReadRecord(P())->state, BootHealth::State::Good);
    // A kill after a confirmed start starts the count again.
    KilledDuringStart(2);
    EXPECT_FALSE(BootHealth::CheckLastStart(P()));
    EXPECT_TRUE(fs::exists(dataDir() / "mainapp.txt"));
    EXPECT_TRUE(BootHealth::FailedReleases(P()).empty());
}

TEST_F(BootHealthTest, TwoUnconfirmedStartsInARowOrOneThrowRollBack) {
    for (const bool threw : {false, true}) {
        testing_support::WriteFile(dataDir() / "mainapp.txt", "mainapp/a.bndl|digest\n");
        fs::remove_all(dataDir() / ".boot");
        KilledDuringStart(5);
        if (threw)
            BootHealth(P()).Threw("no start");
        else
            KilledDuringStart(5);
        const auto rollback = BootHealth::CheckLastStart(P());
        ASSERT_TRUE(rollback) << threw;
        EXPECT_EQ(rollback->cause, threw ? "throw" : "unconfirmed");
        EXPECT_EQ(rollback->release, 5u);
        // Nothing was kept: the built-in content is the fallback, extracted again without a version file.
        EXPECT_TRUE(rollback->builtIn);
        EXPECT_FALSE(fs::exists(dataDir() / "mainapp.txt"));
        EXPECT_TRUE(BootHealth::IsFailedVersion(P(), "mainapp/a.bndl|digest\n"));
        EXPECT_TRUE(BootHealth::IsFailedRelease(P(), 5));
        EXPECT_FALSE(BootHealth::IsFailedRelease(P(), 6));
        EXPECT_EQ(BootHealth::LastRollback(P())->cause, rollback->cause);
        EXPECT_FALSE(BootHealth::CheckLastStart(P())) << "one rollback per failed start";
    }
}

} // namespace
