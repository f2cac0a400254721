/*
 * Checks how the services settings are read from JSON by two routes. A whole settings document
 * goes through ConfigureServices and updates the shared current settings; a services section alone
 * goes through ReadServicesSettings into a local object. The first test covers input that is
 * accepted, the second covers rejected input and the exact message for it.
 */
#include "runtime/services/ServicesSettings.h"

#include "tests/runtime/services/ServicesFixture.h"

using namespace services_test;
using resident::ServicesSettings;

namespace {

class ServicesSettingsTest : public ServicesTest {};

TEST_F(ServicesSettingsTest, TheServicesSectionOfTheSettingsDocument) {
    std::string error;
    ASSERT_TRUE(resident::ConfigureServices(R"({"platform": "android", "services": {
        "configServer": "https://config.example.org", "adAppId": "app-7",
        "interstitialUnits": ["a", "b", "c"], "appleId": "123456"}})",
                                            &error))
        << error;
    const auto& s = ServicesSettings::Current();
    EXPECT_EQ(s.configServer, "https://config.example.org");
    EXPECT_EQ(s.adAppId, "app-7");
    EXPECT_EQ(s.interstitialUnits, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(s.appleId, "123456");
    EXPECT_TRUE(resident::ConfigureServices(R"({"analytics": {}})", &error)); // no section: nothing changes
    EXPECT_EQ(ServicesSettings::Current().adAppId, "app-7");
}

TEST_F(ServicesSettingsTest, AProblemNamesTheKeyAndChangesNothing) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"configServer": "x", "adAppID": "y"})", "unknown setting services.adAppID"},
        {R"({"configServer": 5})", "services.configServer must be a text"},
        {R"({"interstitialUnits": "a,b"})", "services.interstitialUnits must be an array of texts"},
        {R"({"interstitialUnits": ["a", 1]})", "services.interstitialUnits must be an array of texts"},
        {"[]", "services must be an object"},
        {"{", "services is not JSON"},
    };
    for (auto& c : cases) {
        // A fresh object for each row, so nothing carries over. In the first row configServer is
        // valid and stands before the unknown key, yet it must stay empty: a rejected section may
        // not leave half of its values behind.
        ServicesSettings s;
        std::string error;
        EXPECT_FALSE(resident::ReadServicesSettings(c.json, s, &error)) << c.json;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(s.configServer, "");
        // Compared with a default object, not with an empty list, so the check holds whatever the
        // default units are.
        EXPECT_EQ(s.interstitialUnits, ServicesSettings{}.interstitialUnits);
    }
}

} // namespace
