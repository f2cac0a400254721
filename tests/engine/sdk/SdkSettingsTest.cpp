/*
 * Passes settings as JSON text to ConfigureSdkClients and to the readers of the single sections.
 * The first test reads the values back from the shared client objects, which are the ones the call
 * configures. The second feeds in malformed text and expects a false result, an error that names
 * the key by its dotted path, and targets that are left as they were. Checking comes before
 * applying, both within a section and across the whole document.
 */
#include "engine/sdk/SdkSettings.h"
#include "tests/common/EngineFixture.h"

using namespace engine;

namespace {

class SdkSettingsTest : public testing_support::EngineTest {};

TEST_F(SdkSettingsTest, ASettingsDocumentConfiguresEveryClient) {
    // The two units differ on purpose: u1 sets little and shows what is inherited from
    // defaultUnit, while u2 overrides most of it.
    const char* document = R"({
        "platform": "android",
        "analytics": {"dependencyStatus": "missing", "dependencyDelay": 0.3, "collectionEnabled": false},
        "remoteConfig": {"source": "http://127.0.0.1:1/rc.json", "fetchLatency": 1.5},
        "ads": {
            "initLatency": 0,
            "adapters": {"z.vungle.Adapter": true, "a.fyber.Adapter": false},
            "defaultUnit": {"loadLatency": 2, "paid": {"valueMicros": 7, "currency": "CNY"}},
            "units": {
                "u1": {"fill": false, "loadError": "No fill."},
                "u2": {"opens": false, "showError": "broken", "showSeconds": 9, "impression": false,
                       "click": true, "paid": null, "reward": {"type": "coins", "amount": 2.5}}
            }
        }
    })";
    std::string error;
    ASSERT_TRUE(ConfigureSdkClients(document, &error)) << error;

    auto analytics = AnalyticsClient::Current().settings();
    EXPECT_EQ(analytics.dependencyStatus, DependencyStatus::Missing);
    EXPECT_EQ(analytics.dependencyDelay, 0.3);
    // Asked of the client and not of its settings, to show that the setting reached the actual
    // switch.
    EXPECT_FALSE(AnalyticsClient::Current().analyticsCollectionEnabled());

    auto& rc = RemoteConfigClient::DefaultInstance().settings();
    EXPECT_EQ(rc.source, "http://127.0.0.1:1/rc.json");
    EXPECT_EQ(rc.fetchLatency, 1.5);

    auto& ads = AdsClient::Current().settings();
    EXPECT_EQ(ads.initLatency, 0);
    // In the document an adapter is a plain boolean: true becomes Ready and false becomes
    // NotReady.
    EXPECT_EQ(ads.adapters, (AdapterStatusMap{{"z.vungle.Adapter", AdapterState::Ready},
                                              {"a.fyber.Adapter", AdapterState::NotReady}}));
    EXPECT_EQ(ads.defaultUnit.loadLatency, 2);
    const AdUnitScript& u1 = ads.units.at("u1");
    EXPECT_FALSE(u1.fill);
    EXPECT_EQ(u1.loadLatency, 2) << "listed units start from the default unit";
    // The text for u1 has no paid entry, so the 7 micros in CNY come from the default unit.
    ASSERT_TRUE(u1.paid);
    EXPECT_EQ(u1.paid->valueMicros, 7);
    EXPECT_EQ(u1.paid->currencyCode, "CNY");
    const AdUnitScript& u2 = ads.units.at("u2");
    EXPECT_FALSE(u2.opens);
    EXPECT_EQ(u2.showError, "broken");
    EXPECT_EQ(u2.showSeconds, 9);
    EXPECT_FALSE(u2.impression);
    EXPECT_TRUE(u2.click);
    // An explicit null removes the inherited paid entry. Leaving the key out would have kept it,
    // as u1 shows.
    EXPECT_FALSE(u2.paid);
    ASSERT_TRUE(u2.reward);
    EXPECT_EQ(u2.reward->type, "coins");
    EXPECT_EQ(u2.reward->amount, 2.5);
}

TEST_F(SdkSettingsTest, MalformedSettingsNameTheKeyAndChangeNothing) {
    // Each case goes to the reader of its section alone, and the message must match to the letter,
    // so rewording an error in a reader means changing it here too.
    struct Case {
        const char* section;
        const char* json;
        const char* error;
    } cases[] = {
        {"analytics", R"({"dependencyStatus": "gone"})", R"(analytics.dependencyStatus has no status "gone")"},
        {"analytics", R"({"dependencyDelay": -1})", "analytics.dependencyDelay must be seconds, 0 or more"},
        {"analytics", R"({"collectionEnabled": "yes"})", "analytics.collectionEnabled must be true or false"},
        {"analytics", R"({"dependencyDelay": 1, "delay": 2})", "unknown setting analytics.delay"},
        {"remoteConfig", R"({"source": 3})", "remoteConfig.source must be a text"},
        {"remoteConfig", R"([1])", "remoteConfig must be an object"},
        {"ads", R"({"adapters": {"a": "ready"}})", "ads.adapters.a must be true or false"},
        {"ads", R"({"units": {"u1": {"paid": {"valueMicros": 1.5}}}})",
         "ads.units.u1.paid.valueMicros must be a whole number"},
        {"ads", R"({"units": {"u1": {"filled": true}}})", "unknown setting ads.units.u1.filled"},
        {"ads", R"({"units": )", "ads is not JSON"},
    };
    for (auto& c : cases) {
        // Fresh for each case, so that a message left by an earlier one cannot satisfy the
        // comparison.
        std::string error;
        const std::string section = c.section;
        bool ok;
        if (section == "analytics") {
            AnalyticsSettings s;
            ok = ReadAnalyticsSettings(c.json, s, &error);
            // The case with the unknown key "delay" also has a valid dependencyDelay of 1. The
            // default must survive even there, so a reader may fill its target only once the whole
            // section has passed.
            EXPECT_EQ(s.dependencyDelay, AnalyticsSettings{}.dependencyDelay) << c.json;
        } else if (section == "remoteConfig") {
            RemoteConfigSettings s;
            ok = ReadRemoteConfigSettings(c.json, s, &error);
        } else {
            AdsSettings s;
            ok = ReadAdsSettings(c.json, s, &error);
            EXPECT_TRUE(s.units.empty()) << c.json;
            EXPECT_EQ(s.adapters, AdsSettings{}.adapters) << c.json;
        }
        EXPECT_FALSE(ok) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }

    // The 4 is a marker. The ads section below is valid and asks for 1, but the analytics section
    // is not, so finding 4 afterwards proves that all sections are read before a client is
    // changed.
    AdsClient::Current().settings().initLatency = 4;
    std::string error;
    EXPECT_FALSE(ConfigureSdkClients(R"({"ads": {"initLatency": 1}, "analytics": {"x": 1}})", &error));
    EXPECT_EQ(error, "unknown setting analytics.x");
    EXPECT_EQ(AdsClient::Current().settings().initLatency, 4) << "no client was configured";
}

} // namespace
