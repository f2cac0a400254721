/*
 * Checks the platform facade in its two modes: on Editor and Desktop it answers fixed values and
 * leaves the host alone, on Android and IOS it forwards to the host, and quitting reaches the host
 * on all four. A table of questions and a table of commands hold the expected results, and
 * parameterised tests run them for each platform. A desktop host plays the phone, giving preset
 * answers and recording the calls it receives. The tests after that cover app lists, host errors,
 * the cached activity, network state and region; platform and host must be set before the calls
 * they are to affect.
 */
#include "runtime/platform/InterfaceManager.h"
#include "engine/host/DesktopHost.h"
#include "engine/host/HostClass.h"
#include "engine/host/HostInterface.h"
#include "runtime/platform/AndroidHelper.h"
#include "tests/common/EngineFixture.h"

#include <functional>

using namespace engine;
using resident::AndroidHelper;
using resident::InterfaceManager;
using testing_support::EngineTest;

namespace engine {
// Test names and messages show the platform by name.
void PrintTo(Platform p, std::ostream* out) {
    *out << PlatformName(p);
}
} // namespace engine

namespace {

// Holds an already escaped "%3D", so the log line and the host call show that the link passes
// through unaltered.
const std::string kStoreLink = "market://details?id=com.nwt.zoo&referrer=utm_source%3Dmoregame";

// Answers are turned into text, so that booleans, numbers and lists fit the same columns of Query.
std::string Text(bool b) {
    return b ? "true" : "false";
}

std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (auto& i : items)
        s += (s.empty() ? "" : ",") + i;
    return s;
}

// "method(arg, arg)" for each call the host received.
std::vector<std::string> Described(const std::vector<HostCall>& calls) {
    std::vector<std::string> out;
    for (auto& c : calls) {
        std::string args;
        // Works for string arguments, which is what the calls checked here carry; std::get would
        // throw on another type.
        for (auto& a : c.args)
            args += (args.empty() ? "" : ", ") + std::get<std::string>(a);
        out.push_back(c.method + "(" + args + ")");
    }
    return out;
}

// The host answers the opposite of every fall-back, so a forwarded call shows in its answer.
DesktopHostSettings DistinctHost() {
    // For example, isTablet falls back to true and this host says false, and the free space is 7
    // here against a fall-back of 100.
    return {.tablet = false,
            .installedPackages = {"com.nwt.dress", "com.nwt.zoo"},
            .notificationsEnabled = true,
            .updateStatus = true,
            .freeDiskSpace = 7};
}

// One question with the answer expected off a phone and the one expected on a phone. The name just
// labels a failure.
struct Query {
    const char* name;
    std::function<std::string()> ask;
    std::string fallback, phone;
};

const std::vector<Query>& Queries() {
    // Built on the first call and then shared. The lambdas ask when they are run, not when the
    // table is built, so one table serves the different platforms.
    static const std::vector<Query> queries = {
        {"isTablet", [] { return Text(InterfaceManager::isTablet()); }, "true", "false"},
        {"getAppStoreName", [] { return InterfaceManager::getAppStoreName(); }, "", "gp"},
        {"isInCN", [] { return Text(InterfaceManager::isInCN()); }, "false", "false"},
        {"isPopAtt", [] { return std::to_string(InterfaceManager::isPopAtt()); }, "0", "0"},
        {"isSysNotificationEnabled", [] { return Text(InterfaceManager::isSysNotificationEnabled()); }, "false",
         "true"},
        {"isUserNotificationEnabled", [] { return Text(InterfaceManager::isUserNotificationEnabled()); }, "true",
         "true"},
        {"IsAppInstall", [] { return Text(InterfaceManager::IsAppInstall("com.nwt.zoo")); }, "false", "true"},
        {"GetAllAppInstall",
         [] {
             // Starts with an entry of its own to show that the call appends: off a phone it stays
             // alone, on a phone the host's two packages follow it.
             std::vector<std::string> list{"mine"};
             InterfaceManager::GetAllAppInstall(list);
             return Join(list);
         },
         "mine", "mine,com.nwt.dress,com.nwt.zoo"},
        {"GetFreeDiskSpace", [] { return std::to_string(InterfaceManager::GetFreeDiskSpace()); }, "100", "7"},
        {"getUpdateStatus", [] { return Text(InterfaceManager::getUpdateStatus()); }, "false", "true"},
    };
    return queries;
}

// One action without a result, judged by what reaches the host.
struct Command {
    const char* name;
    std::function<void()> run;
    std::string phoneCall; // what the host receives on a phone; empty: nothing
};

const std::vector<Command>& Commands() {
    // The host's method names can differ from the facade's: checkVersion arrives as checkUpdate
    // and goToNotificationSettings as jumpToNoti. The two store commands add com.android.vending
    // as their last argument, on IOS as well.
    static const std::vector<Command> commands = {
        {"openApplicationMarket", [] { InterfaceManager::openApplicationMarket(kStoreLink); },
         "openApplicationMarket(" + kStoreLink + ", com.android.vending)"},
        {"goToAppStore", [] { InterfaceManager::goToAppStore(); }, "goToAppStore(com.android.vending)"},
        {"openUrlInAPP", [] { InterfaceManager::openUrlInAPP("https://example.com/privacy"); },
         "openUrlInAPP(https://example.com/privacy)"},
        {"popAlertDialog", [] { InterfaceManager::popAlertDialog("请检查网络连接"); },
         "popAlertDialog(请检查网络连接)"},
        {"goToNotificationSettings", [] { InterfaceManager::goToNotificationSettings(); }, "jumpToNoti()"},
        {"goNetworkSetting", [] { InterfaceManager::goNetworkSetting(); }, "goNetworkSetting()"},
        {"checkVersion", [] { InterfaceManager::checkVersion(); }, "checkUpdate()"},
        {"autoRateUs", [] { InterfaceManager::autoRateUs(); }, ""},
        {"switchNotificationStatus", [] { InterfaceManager::switchNotificationStatus(true); }, ""},
        {"registerNotification", [] { InterfaceManager::registerNotification(); }, ""},
        {"showAppOverlay", [] { InterfaceManager::showAppOverlay("https://example.com/app"); }, ""},
        {"showAppClip", [] { InterfaceManager::showAppClip("https://example.com/clip"); }, ""},
        {"closeAppClip", [] { InterfaceManager::closeAppClip(); }, ""},
    };
    return commands;
}

class PlatformTest : public EngineTest, public ::testing::WithParamInterface<Platform> {
protected:
    // GetParam is the platform under test. A host is installed anew for each test, so its list of
    // calls starts empty.
    void SetUp() override {
        eng().App().SetPlatform(GetParam());
        host_ = DesktopHost::Install(DistinctHost());
    }
    std::shared_ptr<DesktopHost> host_;
};

// GoogleTest puts this into the test's name, so the platform names must differ within a suite and
// consist of letters and digits.
std::string NameOf(const ::testing::TestParamInfo<Platform>& info) {
    return std::string(PlatformName(info.param));
}

// Separate types because a parameterised suite is instantiated by its fixture class; this gives
// each its own list of platforms below.
class FallbackTest : public PlatformTest {};
class PhoneTest : public PlatformTest {};
class AnyPlatformTest : public PlatformTest {};

TEST_P(FallbackTest, AnswersFixedValuesAndLeavesTheHostAlone) {
    for (auto& q : Queries())
        EXPECT_EQ(q.ask(), q.fallback) << q.name;
    for (auto& c : Commands())
        c.run();
    // The message after << is evaluated just when the check fails, and then the list has at least
    // one call for front() to return.
    EXPECT_TRUE(host_->calls().empty()) << Described(host_->calls()).front();
    // The link is logged even though it is not forwarded.
    EXPECT_TRUE(log_.Contains("openApplicationMarket:" + kStoreLink));
}

TEST_P(PhoneTest, ForwardsToTheHost) {
    for (auto& q : Queries())
        EXPECT_EQ(q.ask(), q.phone) << q.name;
    for (auto& c : Commands()) {
        // The host's list keeps growing, the calls from the queries above included, so the entries
        // past this size are the ones made by this command.
        std::size_t before = host_->calls().size();
        c.run();
        std::vector<std::string> received = Described(host_->calls());
        received.erase(received.begin(), received.begin() + static_cast<long>(before));
        // An empty phoneCall stands for no call, so it is compared with an empty list and not with
        // a list holding one empty string.
        EXPECT_EQ(received, c.phoneCall.empty() ? std::vector<std::string>{} : std::vector{c.phoneCall}) << c.name;
    }
    EXPECT_TRUE(log_.Contains("openApplicationMarket:" + kStoreLink));
}

TEST_P(AnyPlatformTest, QuitGameAlwaysAsksTheHost) {
    InterfaceManager::QuitGame();
    EXPECT_EQ(Described(host_->calls()), std::vector<std::string>{"quitGame()"});
    EXPECT_TRUE(host_->quitRequested());
}

INSTANTIATE_TEST_SUITE_P(NonPhone, FallbackTest, ::testing::Values(Platform::Editor, Platform::Desktop), NameOf);
INSTANTIATE_TEST_SUITE_P(Phone, PhoneTest, ::testing::Values(Platform::Android, Platform::IOS), NameOf);
INSTANTIATE_TEST_SUITE_P(All, AnyPlatformTest,
                         ::testing::Values(Platform::Android, Platform::IOS, Platform::Editor, Platform::Desktop),
                         NameOf);

class InterfaceManagerTest : public EngineTest {
protected:
    // Starts on Android, where calls are forwarded. No host is installed here; a test that needs
    // one installs it.
    InterfaceManagerTest() : EngineTest(ApplicationSettings{.platform = Platform::Android}) {}
};

TEST_F(InterfaceManagerTest, InstalledAppsOnAnEmptyListAndAppendingWithoutClearing) {
    auto host = DesktopHost::Install();
    EXPECT_FALSE(InterfaceManager::IsAppInstall("com.nwt.zoo"));
    std::vector<std::string> list{"kept"};
    InterfaceManager::GetAllAppInstall(list);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});

    host->settings().installedPackages = {"com.nwt.zoo"};
    InterfaceManager::GetAllAppInstall(list);
    // The second call adds the package again: the list is neither cleared nor freed of duplicates.
    InterfaceManager::GetAllAppInstall(list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "com.nwt.zoo", "com.nwt.zoo"}));
    EXPECT_TRUE(InterfaceManager::IsAppInstall("com.nwt.zoo"));
    // The start of an installed package's name is not a match.
    EXPECT_FALSE(InterfaceManager::IsAppInstall("com.nwt"));
}

TEST_F(InterfaceManagerTest, HostErrorsReachTheCallerUnchanged) {
    // An activity without the plug-in's methods.
    HostBridge::Current().SetCurrentActivity(HostObject(std::make_shared<HostInstance>("com.example.Bare")));
    try {
        InterfaceManager::isTablet();
        FAIL() << "the host error must propagate";
    } catch (const HostError& e) {
        // The signature is in JNI form: the class name has slashes for dots, and "()Z" means no
        // arguments and a boolean result.
        EXPECT_STREQ(e.what(), "java.lang.NoSuchMethodError: no non-static method \"Lcom/example/Bare;.isTablet()Z\"");
    }
    std::vector<std::string> list;
    EXPECT_THROW(InterfaceManager::GetAllAppInstall(list), HostError);
    EXPECT_THROW(InterfaceManager::QuitGame(), HostError);

    eng().App().SetPlatform(Platform::Editor);
    EXPECT_TRUE(InterfaceManager::isTablet()); // the fall-back never touches the host
}

TEST_F(InterfaceManagerTest, TheActivityIsResolvedAtEachCallAndCachedOnlyByTheInstance) {
    auto first = DesktopHost::Install({.tablet = true});
    AndroidHelper& helper = AndroidHelper::getInstance();
    EXPECT_EQ(&helper, &AndroidHelper::getInstance());
    // By now the helper holds the first host's activity. This has to come before the second
    // Install, or the checks below would have no older activity to find.
    EXPECT_EQ(helper.getAndroidJavaObject().instance(), first);

    auto second = DesktopHost::Install({.tablet = false});
    EXPECT_EQ(AndroidHelper::getObj().instance(), second);
    EXPECT_FALSE(AndroidHelper::isTablet());                    // static calls see the new activity
    EXPECT_EQ(helper.getAndroidJavaObject().instance(), first); // the instance keeps the one it found
    // The first host says true and the second false, so true proves that the call went to the
    // activity kept by the helper.
    EXPECT_TRUE(helper.getAndroidJavaObject().Call<bool>(host_api::isTablet));
}

TEST_F(InterfaceManagerTest, NetAvailableUnlessTheInternetIsNotReachable) {
    // Both kinds of connection count as available; it takes NotReachable to give false.
    const std::pair<NetworkReachability, bool> cases[] = {{NetworkReachability::NotReachable, false},
                                                          {NetworkReachability::ReachableViaCarrierDataNetwork, true},
                                                          {NetworkReachability::ReachableViaLocalAreaNetwork, true}};
    for (auto [reachability, available] : cases) {
        eng().App().SetInternetReachability(reachability);
        EXPECT_EQ(InterfaceManager::netAvailable(), available);
    }
}

TEST_F(InterfaceManagerTest, TheRegionTestAnswersYesOnlyForADesktopHostSetToChina) {
    // Has to come before the loop, which installs a host in each round.
    EXPECT_FALSE(InterfaceManager::isInCN()) << "no host";
    for (const auto& [region, inChina] :
         std::vector<std::pair<std::string, bool>>{{"", false}, {"US", false}, {"cn", false}, {"CN", true}}) {
        // Each Install puts a new host in place of the last one, so the answer follows the region
        // of this round. Case matters: "cn" gives no, "CN" gives yes.
        DesktopHost::Install({.region = region});
        EXPECT_EQ(InterfaceManager::isInCN(), inChina) << region;
    }
}

} // namespace
