#include "engine/host/DesktopHost.h"
#include "engine/core/SceneObject.h"
#include "engine/host/HostClass.h"
#include "engine/host/HostInterface.h"
#include "tests/common/EngineFixture.h"

#include <sys/statvfs.h>

using namespace engine;
using testing_support::EngineTest;

namespace {

class DesktopHostTest : public EngineTest {
protected:
    // Looks the activity up afresh each time, so it follows whichever host was installed last.
    HostObject Activity() { return HostClass(kPlayerActivityClass).GetStatic<HostObject>(kCurrentActivityField); }
};

// Stands in for the services object that receives the update-check reply.
struct UpgradeReceiver : Behaviour {
    std::vector<std::string> replies;
    void Awake() override {
        // Handles the reply as a std::string; std::any_cast would throw on another type, a bool
        // included. The handler exists once the component wakes, so the receiver is created before
        // a check is started.
        RegisterMessage(std::string(host_api::updateReplyMessage),
                        [this](const std::any& a) { replies.push_back(std::any_cast<std::string>(a)); });
    }
};

TEST_F(DesktopHostTest, AnswersFromItsSettings) {
    // Fields left out of the braces keep their defaults, so a test names only what it depends on.
    auto host = DesktopHost::Install({.tablet = true,
                                      .installedPackages = {"com.a.one", "com.b.two"},
                                      .notificationsEnabled = false,
                                      .updateStatus = true});
    HostObject activity = Activity();
    // Install has made this very host the current activity; later changes to its settings
    // therefore reach calls made through activity.
    EXPECT_EQ(activity.instance(), host);
    EXPECT_TRUE(activity.Call<bool>(host_api::isTablet));
    EXPECT_FALSE(activity.Call<bool>(host_api::getNoti));
    EXPECT_TRUE(activity.Call<bool>(host_api::getUpdateStatus));

    auto list = activity.Call<HostObject>(host_api::getAllApp);
    ASSERT_EQ(list.Call<int>(host_api::listSize), 2);
    EXPECT_EQ(list.Call<HostObject>(host_api::listGet, 0).GetField<std::string>(host_api::packageNameField),
              "com.a.one");
    EXPECT_EQ(list.Call<HostObject>(host_api::listGet, 1).GetField<std::string>(host_api::packageNameField),
              "com.b.two");
    // With two packages the valid indices are 0 and 1, so 2 raises an error rather than returning
    // an empty object.
    EXPECT_THROW(list.Call<HostObject>(host_api::listGet, 2), HostError);

    host->settings().tablet = false; // settings are read at each call
    EXPECT_FALSE(activity.Call<bool>(host_api::isTablet));
    EXPECT_FALSE(host->quitRequested());
    activity.Call(host_api::quitGame);
    // Quitting only sets a flag here, which lets the test process go on.
    EXPECT_TRUE(host->quitRequested());
}

TEST_F(DesktopHostTest, EveryPluginMethodIsThereAndUnknownOnesRaise) {
    // No Install call comes first: the engine already has a desktop host with default settings.
    HostObject activity = Activity();
    activity.Call(host_api::openApplicationMarket, "market://details?id=x", "com.android.vending");
    activity.Call(host_api::goNetworkSetting);
    activity.Call(host_api::jumpToNoti);
    activity.Call(host_api::popAlertDialog, "hello");
    activity.Call(host_api::goToAppStore, "com.android.vending");
    activity.Call(host_api::openUrlInAPP, "https://example.com/privacy");
    activity.Call(host_api::checkUpdate);
    // The result type is part of the lookup, so it has to be spelled out even though the value is
    // dropped.
    activity.Call<std::int64_t>(host_api::GetFreeDiskSpace);
    EXPECT_EQ(DesktopHost::Current()->calls().size(), 8u);

    try {
        activity.Call("rateUs");
        FAIL() << "an unknown method must raise";
    } catch (const HostError& e) {
        // In the signature, () means no arguments and V a void result, both derived from the C++
        // call.
        EXPECT_STREQ(e.what(), "java.lang.NoSuchMethodError: no non-static method "
                               "\"Lengine/player/PlayerActivity;.rateUs()V\"");
    }
    // These three methods exist, but lookup compares name, argument types and result type
    // together. A mismatch in one of them is reported like an unknown method.
    EXPECT_THROW(activity.Call<int>(host_api::isTablet), HostError);     // wrong result type
    EXPECT_THROW(activity.Call(host_api::popAlertDialog, 3), HostError); // wrong argument type
    EXPECT_THROW(activity.Call(host_api::goToAppStore), HostError);      // missing argument
    EXPECT_EQ(DesktopHost::Current()->calls().size(), 8u);               // failed calls never reached a method
}

TEST_F(DesktopHostTest, RecordsEachCallWithItsArguments) {
    auto host = DesktopHost::Install();
    HostObject activity = Activity();
    activity.Call(host_api::openApplicationMarket, "market://details?id=a", "com.android.vending");
    activity.Call<bool>(host_api::isTablet);
    activity.Call(host_api::popAlertDialog, "请检查网络连接");
    ASSERT_EQ(host->calls().size(), 3u);
    EXPECT_EQ(host->calls()[0].method, host_api::openApplicationMarket);
    // Literals reach the host as std::string, so the expected values are built as strings too.
    EXPECT_EQ(host->calls()[0].args,
              (HostArgs{std::string("market://details?id=a"), std::string("com.android.vending")}));
    EXPECT_EQ(host->calls()[1].method, host_api::isTablet);
    // A call without arguments is still recorded, with an empty list.
    EXPECT_TRUE(host->calls()[1].args.empty());
    EXPECT_EQ(host->calls()[2].args, (HostArgs{std::string("请检查网络连接")}));
    EXPECT_EQ(host->CallCount(host_api::isTablet), 1u);
    EXPECT_FALSE(log_.Contains("market://")); // arguments stay out of the log
}

TEST_F(DesktopHostTest, FreeDiskSpaceIsMeasuredInMegabytesUnlessOverridden) {
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dataDir().c_str(), &fs), 0);
    // Free blocks times block size gives bytes, and the division rounds down to whole megabytes:
    // 1,000,000 blocks of 4096 bytes give 3906. Multiplying first keeps blocks smaller than a
    // megabyte from becoming 0.
    const auto expected = static_cast<std::int64_t>(fs.f_bavail * fs.f_frsize / (1024 * 1024));

    auto host = DesktopHost::Install();
    auto measured = Activity().Call<std::int64_t>(host_api::GetFreeDiskSpace);
    EXPECT_GT(measured, 0);
    EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(expected), 256.0); // others write meanwhile

    // Once set, this value replaces the measurement, so low space can be tried on a disk of any
    // size.
    host->settings().freeDiskSpace = 42;
    EXPECT_EQ(Activity().Call<std::int64_t>(host_api::GetFreeDiskSpace), 42);
    // A path that does not exist cannot be measured; it raises an error instead of passing for a
    // full disk.
    EXPECT_THROW(DesktopHost::FreeMegabytes((dataDir() / "missing").string()), HostError);
}

TEST_F(DesktopHostTest, UpdateCheckAnswersTheServicesObjectOnALaterFrame) {
    // The reply finds its receiver by object name, so the object must carry exactly this one.
    auto* receiver = SceneObject::Create(std::string(host_api::updateReplyObject))->AddComponent<UpgradeReceiver>();
    auto host = DesktopHost::Install({.updateAvailable = true});
    Activity().Call(host_api::checkUpdate);
    EXPECT_TRUE(receiver->replies.empty()); // never during the call
    EXPECT_TRUE(eng().RunUntil([&] { return !receiver->replies.empty(); }, 2));
    EXPECT_EQ(receiver->replies, (std::vector<std::string>{"true"}));

    host->settings().updateAvailable = false;
    Activity().Call(host_api::checkUpdate);
    // Waits for a second entry, because the first reply is still in the list and would satisfy a
    // test for "not empty" at once.
    EXPECT_TRUE(eng().RunUntil([&] { return receiver->replies.size() == 2; }, 2));
    EXPECT_EQ(receiver->replies.back(), "false");
}

TEST_F(DesktopHostTest, UpdateCheckWithoutReceiverIsNoError) {
    Activity().Call(host_api::checkUpdate);
    // Gives the late reply time to be sent; checking right after the call would prove nothing.
    eng().RunFrames(2);
    EXPECT_TRUE(log_.Messages(LogType::Error).empty());
    // Exceptions are logged under a type of their own, so looking at errors alone could miss one.
    EXPECT_TRUE(log_.Messages(LogType::Exception).empty());
}

} // namespace
