/*
 * Pins the exact text of content server addresses, without a server. An entry gives the base,
 * separator and suffix; the root path from ResRootPath and a percent-encoded name follow the base,
 * their slashes become the entry's separator, and the suffix and query come last. The tests also
 * cover the form of an address meant for the log and the parsing of the JSON list that supplies
 * the entries.
 */
#include "runtime/hotupdate/ServerAddress.h"

#include <gtest/gtest.h>

using namespace resident;
using ConfigUrls = HotUpdateAndDownload::ConfigUrls;

namespace {

// Ends with a slash because root paths are joined straight onto it. Its own slashes stay as
// written even when an entry's separator is "%2F".
const std::string kBase = "https://cdn.example.test/res/";

// Takes calendar values, while std::tm counts years from 1900 and months from 0: March 2024 is
// stored as 124 and 2. The fields not set here stay zero.
std::tm Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(ServerAddressTest, VersionRootByPlatformAndBuild) {
    EXPECT_EQ(ResRootPath(true, false, 12), "android/production/12/");
    EXPECT_EQ(ResRootPath(true, true, 7), "android/test/7/");
    EXPECT_EQ(ResRootPath(false, false, 3), "ios/production/3/"); // every platform but Android
}

TEST(ServerAddressTest, SeparatorEncoding) {
    EXPECT_EQ(EncodeURL("android//production/3/a.txt", "/"), "android/production/3/a.txt");
    EXPECT_EQ(EncodeURL("a///b", "/"), "a//b"); // one pass, as the separator rule is written
    // The doubled slash is merged before the separator is put in; the other order would give
    // "a%2F%2Fb%2Fc".
    EXPECT_EQ(EncodeURL("a//b/c", "%2F"), "a%2Fb%2Fc");
    EXPECT_EQ(EncodeURL("a/b/c", ""), "abc");
}

TEST(ServerAddressTest, CacheBusterIsYearMinuteDayTwelveHourMinuteSecond) {
    // Reads as 2024, minute 07, day 05, hour 03 for 15:00, minute 07, second 09. The month, 3,
    // appears nowhere.
    EXPECT_EQ(CacheBusterStamp(Local(2024, 3, 5, 15, 7, 9)), "20240705030709");
    // Midnight is written as hour 12, like noon in the next case.
    EXPECT_EQ(CacheBusterStamp(Local(2024, 12, 31, 0, 59, 1)), "20245931125901");
    EXPECT_EQ(CacheBusterStamp(Local(2025, 1, 1, 12, 0, 0)), "20250001120000");
}

TEST(ServerAddressTest, DebugAndroidBuildOfVersionSeven) {
    const ConfigUrls entry(kBase, "/", "");
    const std::string root = ResRootPath(true, true, 7);
    EXPECT_EQ(CheckAddress(entry, root, "mainapp"), kBase + "android/test/7/mainapp.txt");
    EXPECT_EQ(VersionFileAddress(entry, root, "mainapp", "20240705030709"),
              kBase + "android/test/7/mainapp.txt?ran=20240705030709");
    EXPECT_EQ(ChangedFileAddress(entry, root, "mainapp/comm.bndl", "abc"),
              kBase + "android/test/7/mainapp/comm.bndl?abc");
    // PackAddress leaves the suffix off so that ".txt" can still be added to the path; WithSuffix
    // comes last, and adds nothing for an entry with an empty suffix.
    EXPECT_EQ(WithSuffix(PackAddress(entry, root, "room1.zip"), entry), kBase + "android/test/7/room1.zip");
    EXPECT_EQ(WithSuffix(PackAddress(entry, root, "room1.zip") + ".txt", entry),
              kBase + "android/test/7/room1.zip.txt");
}

TEST(ServerAddressTest, EncodedSeparatorAndSignature) {
    const ConfigUrls entry(kBase, "%2F", "sig=1");
    const std::string root = ResRootPath(true, false, 3);
    // With a suffix present, "?" introduces the suffix and the stamp follows after "&"; without
    // one the stamp comes right after "?".
    EXPECT_EQ(VersionFileAddress(entry, root, "mainapp", "S"),
              kBase + "android%2Fproduction%2F3%2Fmainapp.txt?sig=1&ran=S");
    EXPECT_EQ(CheckAddress(entry, root, "mainapp"), kBase + "android%2Fproduction%2F3%2Fmainapp.txt?sig=1");
    EXPECT_EQ(ChangedFileAddress(entry, root, "mainapp/comm.bndl", "abc"),
              kBase + "android%2Fproduction%2F3%2Fmainapp%2Fcomm.bndl?sig=1&abc");
    EXPECT_EQ(PackAddress(entry, root, "room1.zip"), kBase + "android%2Fproduction%2F3%2Froom1.zip");
    EXPECT_EQ(WithSuffix(PackAddress(entry, root, "room1.zip"), entry),
              kBase + "android%2Fproduction%2F3%2Froom1.zip?sig=1");
    EXPECT_EQ(WithSuffix(PackAddress(entry, root, "room1.zip") + ".txt", entry),
              kBase + "android%2Fproduction%2F3%2Froom1.zip.txt?sig=1");
    // The check keeps the separators of an entry without one of its own.
    EXPECT_EQ(CheckAddress(ConfigUrls(kBase, "", ""), root, "mainapp"), kBase + "android/production/3/mainapp.txt");
}

TEST(ServerAddressTest, ListedNamesArePercentEncodedAndTheirSeparatorsStillEncoded) {
    // The encoded form still has plain slashes: PercentEncodePath leaves "/" alone, and the
    // entry's separator replaces it afterwards.
    struct Case {
        const char* path;
        const char* encoded;
    } cases[] = {
        {"mainapp/a b.png", "mainapp/a%20b.png"},     // a space never reached the server
        {"mainapp/100%.png", "mainapp/100%25.png"},   // "%" got 400
        {"mainapp/#1.png", "mainapp/%231.png"},       // "#" cut the path
        {"mainapp/a%25b.png", "mainapp/a%2525b.png"}, // a literal "%25" fetched another file
        {"mainapp/a+b.png", "mainapp/a%2Bb.png"},     // some servers read "+" as a space
        {"mainapp/衣服.png", "mainapp/%E8%A1%A3%E6%9C%8D.png"},
        {"mainapp/A-z_0.9~x", "mainapp/A-z_0.9~x"}, // unreserved characters stay
        {"mainapp/a?b&c=d;e", "mainapp/a%3Fb%26c%3Dd%3Be"},
    };
    const std::string root = ResRootPath(true, false, 3);
    const ConfigUrls plain(kBase, "/", "");
    const ConfigUrls encoded(kBase, "%2F", "sig=1");
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncodePath(c.path), c.encoded);
        EXPECT_EQ(ChangedFileAddress(plain, root, c.path, "abc"), kBase + root + c.encoded + "?abc");
        // Names are encoded before separators are replaced. In the other order the "%" of an
        // inserted "%2F" would itself become "%25".
        EXPECT_EQ(ChangedFileAddress(encoded, root, c.path, "abc"),
                  kBase + EncodeURL(root + c.encoded, "%2F") + "?sig=1&abc");
        EXPECT_EQ(PackAddress(plain, root, c.path), kBase + root + c.encoded);
    }
    // App names are encoded too, byte by byte in UTF-8, so each of these two characters becomes
    // three escapes.
    EXPECT_EQ(VersionFileAddress(plain, root, "房间", "S"), kBase + root + "%E6%88%BF%E9%97%B4.txt?ran=S");
    EXPECT_EQ(CheckAddress(encoded, root, "a b"), kBase + "android%2Fproduction%2F3%2Fa%20b.txt?sig=1");
}

TEST(ServerAddressTest, LoggedAddressesHideTheSignature) {
    const ConfigUrls signed_(kBase, "/", "sig=secret");
    const std::string address = VersionFileAddress(signed_, "android/production/3/", "mainapp", "S");
    const std::string logged = LoggedAddress(address, signed_);
    // The whole query is replaced, the "ran" stamp included, not just the signature.
    EXPECT_EQ(logged, kBase + "android/production/3/mainapp.txt?<redacted>");
    EXPECT_EQ(logged.find("secret"), std::string::npos);
    const ConfigUrls open(kBase, "/", "");
    const std::string plain = VersionFileAddress(open, "android/production/3/", "mainapp", "S");
    EXPECT_EQ(LoggedAddress(plain, open), plain);
}

TEST(ServerAddressTest, RemoteAddressList) {
    std::string error;
    auto config = ParseRemoteConfig(R"({"urls": [{"url": "https://a/", "slash": "/", "suffix": ""},
                                                 {"url": "https://b/", "slash": "%2F", "suffix": "sig=1"}],
                                        "test_urls": [{"url": "https://t/"}]})",
                                    &error);
    ASSERT_TRUE(config) << error;
    const std::vector<ConfigUrls> urls{{"https://a/", "/", ""}, {"https://b/", "%2F", "sig=1"}};
    EXPECT_EQ(config->urls, urls);
    // A missing "slash" or "suffix" is read as an empty string, so an entry needs only its url.
    EXPECT_EQ(config->test_urls, std::vector<ConfigUrls>{ConfigUrls("https://t/", "", "")});

    // An empty "urls" list and an absent "test_urls" are both valid, and the error argument may be
    // omitted.
    config = ParseRemoteConfig(R"({"urls": []})");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->test_urls.empty());

    for (const char* bad : {"", "not json", "[1]", R"({"urls": "https://a/"})", R"({"urls": [{"url": 5}]})"}) {
        // Cleared each round so that a message left by the previous text can't satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(ParseRemoteConfig(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

} // namespace
