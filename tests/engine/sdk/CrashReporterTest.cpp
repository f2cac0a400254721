/*
 * Provokes failures and log lines, then reads the reports file to see which of them became crash
 * reports and whether they are marked fatal. The reporter is set up from a worker thread, and a
 * frame has to run before a failure is thrown, as listening starts with that frame. A second test
 * checks the default application object and its identity.
 */
#include "engine/sdk/CrashReporter.h"
#include "engine/sdk/ClientApp.h"
#include "tests/common/ContentSite.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>
#include <thread>

using namespace engine;

namespace {

class CrashReporterTest : public testing_support::EngineTest {
protected:
    // A line that is not valid JSON throws here and so fails the test that asked for the reports.
    std::vector<nlohmann::json> Reports() {
        std::istringstream in(testing_support::ReadFile(CrashReporter::Current().reportsFilePath()));
        std::vector<nlohmann::json> reports;
        for (std::string line; std::getline(in, line);)
            reports.push_back(nlohmann::json::parse(line));
        return reports;
    }
};

TEST_F(CrashReporterTest, UncaughtFailuresAreReportedFatalOnceTheFlagIsSet) {
    // First used on a worker, as the analytics readiness does: it listens from the next frame on.
    std::thread([] { CrashReporter::Current().SetReportUncaughtExceptionsAsFatal(true); }).join();
    eng().RunFrame();
    EXPECT_TRUE(CrashReporter::Current().reportUncaughtExceptionsAsFatal());

    eng().Post([] { throw std::runtime_error("boom"); });
    eng().RunFrame();
    Log::Error("an error line is not a crash");
    CrashReporter::Current().SetReportUncaughtExceptionsAsFatal(false);
    Log::Exception("caught and logged");

    auto reports = Reports();
    // Three things were logged or thrown, but the plain error line leaves no report.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["message"], "Uncaught failure: boom");
    EXPECT_EQ(reports[0]["fatal"], true);
    EXPECT_EQ(reports[0]["time"], clock().UtcMillis());
    EXPECT_EQ(reports[1]["message"], "caught and logged");
    EXPECT_EQ(reports[1]["fatal"], false);
}

TEST_F(CrashReporterTest, DefaultApplicationInstanceIsOnePerEngine) {
    const ClientApp& app = ClientApp::DefaultInstance();
    // Compares addresses: both calls must give the same object, not equal copies.
    EXPECT_EQ(&app, &ClientApp::DefaultInstance());
    EXPECT_EQ(app.name(), "default");
    EXPECT_EQ(app.appId(), eng().App().identifier());
}

} // namespace
