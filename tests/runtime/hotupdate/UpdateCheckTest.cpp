#include "engine/core/SceneObject.h"
#include "engine/io/Prefs.h"
#include "engine/sdk/RemoteConfigClient.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "runtime/services/SDKManager.h"
#include "tests/runtime/hotupdate/HotUpdateFixture.h"

#include <chrono>

using namespace hotupdate_test;
using testing_support::PatternBytes;

namespace {

class UpdateCheckTest : public HotUpdateTest {
protected:
    // The main app at version 12: four files.
    void MainApp(int version = 12, std::uint32_t seed = 1) {
        Describe(version, {"room1:3"});
        Source("mainapp/bundles/mainapp", "manifest");
        Source("mainapp/bundles/comm.bndl", PatternBytes(70000, seed));
        Source("mainapp/raw/icon.png", PatternBytes(500, 3));
        Source("mainapp/bytes/Extras.dll.bytes", PatternBytes(4000, 4)); // code the game logic loads itself
        Publish();
    }
    // A version file written by hand beside its files: "path" -> bytes; the body's lines end with `ending`.
    void Serve(int version, const std::string& app, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& tail = "", const std::string& ending = "\n") {
        std::string body;
        for (const auto& [path, bytes] : files) {
            testing_support::WriteFile(ServerDir(version) / path, bytes);
            body += path + "|" + resident::Util::md5(bytes) + ending;
        }
        testing_support::WriteFile(ServerDir(version) / (app + ".txt"), body + tail);
    }
    // The remote address list, activated as the remote-configuration service's value.
    void RemoteUrls(const nlohmann::json& urls) {
        auto file = dataDir() / "remote.json";
        testing_support::WriteFile(file, nlohmann::json{{"main_app_urls", urls.dump()}}.dump());
        engine::RemoteConfigClient::DefaultInstance().Configure({.source = file.string()});
        auto& sdk = resident::SDKManager::Instance();
        sdk.remoteConfig.FetchDataAsync();
        ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return sdk.remoteInit; }));
    }
    std::vector<std::string> Fetched() {
        std::vector<std::string> files;
        for (const auto& r : site.server().Requests())
            if (!r.path.ends_with(".txt"))
                files.push_back(r.path);
        return files;
    }
    // The first two requests, which travel side by side and may arrive in either order: the server check,
    // then the version file, told apart by the version file's cache-busting query.
    std::pair<content_server::LoggedRequest, content_server::LoggedRequest> CheckAndVersionFile() {
        auto requests = site.server().Requests();
        if (requests.size() < 2) {
            ADD_FAILURE() << requests.size() << " requests";
            return {};
        }
        if (requests[0].query.find("ran=") != std::string::npos)
            std::swap(requests[0], requests[1]);
        return {requests[0], requests[1]};
    }
    // The files in the order the download queue started them (the server may see parallel transfers in any
    // order), as the names of their staged files.
    std::vector<std::string> Started() const {
        std::vector<std::string> files;
        for (const auto& line : log_.Messages(engine::LogType::Log))
            if (line.starts_with("DownloadOneFile>> start load:"))
                files.push_back(line.substr(line.find_last_of('/') + 1));
        return files;
    }
};

TEST_F(UpdateCheckTest, TheControllerLivesOnAKeptObjectOfItsOwn) {
    EXPECT_FALSE(H::IsInited());
    H* hot = H::Instance();
    ASSERT_NE(hot, nullptr);
    EXPECT_TRUE(H::IsInited());
    EXPECT_EQ(H::Instance(), hot);
    EXPECT_EQ(hot->gameObject().name(), "[HotUpdateAndDownload]");
    EXPECT_TRUE(hot->gameObject().persistent());

    // A second component must not take over the instance. Its object is destroyed within a frame,
    // which the reference shows by turning false, and Instance() still gives the first one.
    engine::Ref<engine::SceneObject> second = engine::SceneObject::Create("Another");
    second->AddComponent<H>();
    eng().RunFrame();
    EXPECT_FALSE(second);
    EXPECT_EQ(H::Instance(), hot);
}

TEST_F(UpdateCheckTest, AFirstUpdateFetchesEveryFileAndTheNextFindsNothing) {
    MainApp();
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    const fs::path server = ServerDir(12);
    for (auto path : {"mainapp/mainapp", "mainapp/comm.bndl", "mainappraw/icon.png", "bytes/Extras.dll.bytes"}) {
        EXPECT_TRUE(Holds(path, testing_support::ReadFile(server / path))) << path;
        EXPECT_FALSE(HasData(std::string(path) + "_")) << path;
    }
    EXPECT_FALSE(HasData(".staging"));
    // Every line of the body followed by a line break: the body's own last one gives an empty line.
    EXPECT_EQ(Data("mainapp.txt"), testing_support::ReadFile(server / "mainapp.txt") + "\n");
    EXPECT_EQ(engine::Prefs::GetString("mainapptxt"), "success");
    EXPECT_EQ(engine::Prefs::GetString("remote_url"), site.Url("/") + "android/production/3/");
    ASSERT_EQ(SentNames(), (std::vector<std::string>{"update_start", "update_completed"}));
    EXPECT_EQ(Sent()[0].params, std::vector<std::string>{"sub_app_id=mainapp"});
    EXPECT_FLOAT_EQ(reports.progress.back(), 1.0f);
    EXPECT_TRUE(log_.Contains("OnComplete mainapp"));

    EXPECT_EQ(Update("mainapp"), "noupdate");
    EXPECT_EQ(SentNames().size(), 2u);
}

TEST_F(UpdateCheckTest, OnlyChangedFilesAreFetchedLastLineFirst) {
    MainApp();
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    Source("mainapp/bundles/comm.bndl", PatternBytes(70000, 9));
    Source("mainapp/raw/icon.png", PatternBytes(600, 9));
    Describe(13, {"room1:3"});
    Publish();
    // The first update has already filled the request list, so the requests of the second are
    // counted from here.
    const auto before = site.server().Requests().size();
    EXPECT_EQ(Update("mainapp", 13), "complete mainapp");
    const auto started = Started();
    // Guards the step back by two from the end below, which would be undefined on a shorter list.
    ASSERT_GE(started.size(), 2u);
    // The changed files are queued from the last line of the version file upwards. icon.png is
    // listed after comm.bndl, so it starts first.
    EXPECT_EQ(std::vector<std::string>(started.end() - 2, started.end()),
              (std::vector<std::string>{"icon.png", "comm.bndl"}));
    EXPECT_EQ(site.server().Requests().size() - before, 2u + 2u); // check, version file, two files
    EXPECT_TRUE(Holds("mainapp/comm.bndl", PatternBytes(70000, 9)));
    EXPECT_EQ(Data("mainapp.txt"), testing_support::ReadFile(ServerDir(13) / "mainapp.txt") + "\n");
}

TEST_F(UpdateCheckTest, ADebugAndroidBuildChecksAndFetchesBelowTheTestRoot) {
    Configure({{"DebugMode", true}, {"wrapVersion", 7}});
    UseChannel("test");
    MainApp(7);
    EXPECT_EQ(Update("mainapp", -1), "complete mainapp");
    const auto [check, versionFile] = CheckAndVersionFile();
    EXPECT_EQ(check.path, "/android/test/7/mainapp.txt");
    EXPECT_EQ(check.query, "");
    EXPECT_EQ(versionFile.path, "/android/test/7/mainapp.txt");
    EXPECT_TRUE(versionFile.query.starts_with("ran=")) << versionFile.query;
    EXPECT_EQ(versionFile.query.size(), 4u + 14u);
}

TEST_F(UpdateCheckTest, TheVersionFileTravelsBesideTheFirstCheck) {
    MainApp();
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    Relaunch();
    const auto before = site.server().Requests().size();
    reports = {};
    Hot()->UpdateGame("mainapp", -1);
    // No frame runs: both requests left while the update started, without waiting for the check's answer.
    site.server().WaitForRequests([&](const auto& requests) { return requests.size() >= before + 2; });
    EXPECT_EQ(site.server().Requests().size(), before + 2);
    EXPECT_TRUE(RunUntilEnded());
    EXPECT_EQ(reports.all, std::vector<std::string>{"noupdate"});
    EXPECT_EQ(site.server().Requests().size(), before + 2);
}

TEST_F(UpdateCheckTest, EveryAddressIsBuiltInWebURLWhichKeepsTheLastOne) {
    MainApp();
    EXPECT_TRUE(Hot()->WebURL.empty());
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    // The changed files are handed to the queue last line first: the first line's address is built last.
    const std::string first = "bytes/Extras.dll.bytes";
    EXPECT_EQ(Hot()->WebURL, site.Url("/android/production/12/" + first) + "?" +
                                 resident::Util::md5(testing_support::ReadFile(ServerDir(12) / first)));
    EXPECT_EQ(Update("mainapp"), "noupdate");
    EXPECT_TRUE(Hot()->WebURL.starts_with(site.Url("/android/production/12/mainapp.txt?ran="))) << Hot()->WebURL;
}

TEST_F(UpdateCheckTest, AnEntryWithItsOwnSeparatorAndSignatureFromTheRemoteList) {
    Configure({{"wrapVersion", 3}, {"testLocalUrl", false}});
    MainApp(3);
    RemoteUrls({{"urls", {{{"url", site.Url("/")}, {"slash", "%2F"}, {"suffix", "sig=1"}}}}, {"test_urls", nullptr}});
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_TRUE(Holds("mainapp/comm.bndl", PatternBytes(70000, 1)));
    const auto [check, versionFile] = CheckAndVersionFile();
    EXPECT_EQ(check.path, "/android/production/3/mainapp.txt");
    EXPECT_EQ(check.query, "sig=1");
    EXPECT_TRUE(versionFile.query.starts_with("sig=1&ran=")) << versionFile.query;
    const auto requests = site.server().Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_TRUE(requests[2].query.starts_with("sig=1&")) << requests[2].query;
    // The signature never reaches the log.
    for (const auto& line : log_.lines())
        EXPECT_EQ(line.message.find("sig=1"), std::string::npos) << line.message;
    EXPECT_TRUE(log_.Contains("CheckURL:" + site.Url("/") + "android%2Fproduction%2F3%2Fmainapp.txt?<redacted>"));
}

TEST_F(UpdateCheckTest, AnUnreadableRemoteListIsLoggedAndTheBuiltInOneServes) {
    Configure({{"testLocalUrl", false}});
    MainApp();
    // A valid JSON value, but a string where an object is expected. That is why the log shows it
    // with its quotes.
    RemoteUrls("not a list");
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    const auto lines = log_.Messages(engine::LogType::Log);
    auto marker = std::find(lines.begin(), lines.end(), "============RemoteConfig Error==============");
    ASSERT_LT(std::distance(marker, lines.end()), lines.end() - lines.begin());
    // The block has four lines: marker, the value received, one more line, and the marker again.
    // If the marker were not found the distance would be 0, so this also guards the reads below.
    ASSERT_GE(lines.end() - marker, 4);
    EXPECT_EQ(*(marker + 1), "\"not a list\"");
    EXPECT_EQ(*(marker + 3), *marker);
}

TEST_F(UpdateCheckTest, TheSecondServerTakesOverAfterThreeFailedChecksOfTheFirst) {
    MainApp();
    eng().Extension<resident::ContentServers>().primary = site.Url("/down/");
    eng().Extension<resident::ContentServers>().secondary = site.Url("/");
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    // Three checks, and the version file sent beside the first of them.
    EXPECT_EQ(AskedFor("/down/android/production/12/mainapp.txt"), 3u + 1u);
    EXPECT_EQ(engine::Prefs::GetString("remote_url"), site.Url("/") + "android/production/3/");
    EXPECT_TRUE(Holds("mainapp/comm.bndl", PatternBytes(70000, 1))); // the later requests went to the second
}

TEST_F(UpdateCheckTest, WhenNoServerAnswersTheUpdateFailsOnce) {
    MainApp();
    eng().Extension<resident::ContentServers>().primary = site.Url("/down/");
    eng().Extension<resident::ContentServers>().secondary = site.Url("/gone/");
    EXPECT_EQ(Update("mainapp"), "fail mainapp");
    eng().RunFrames(200);
    EXPECT_EQ(reports.all, std::vector<std::string>{"fail mainapp"});
    EXPECT_EQ(site.server().Requests().size(), 3u + 1u + 3u); // the version file beside the first check
    EXPECT_FALSE(HasData("mainapp.txt"));
}

TEST_F(UpdateCheckTest, AnUnreachableVersionFileFailsThenCompletes) {
    MainApp(); // the main app's check asks for the build's version 12, the update for 13
    // The check looks at version 12 and succeeds, so the fault strikes the later request for the
    // version file itself.
    site.server().SetFault("/android/production/13/mainapp.txt", {.status = 500});
    EXPECT_EQ(Update("mainapp", 13), "fail mainapp");
    // A "complete" follows the "fail", while Update() returned the failure. A listener that looks
    // only at the last report would take this update for a success.
    EXPECT_EQ(reports.all, (std::vector<std::string>{"fail mainapp", "complete mainapp"}));
    EXPECT_EQ(engine::Prefs::GetString("mainapptxt"), "failed");
    EXPECT_TRUE(
        log_.Contains("AppUpdateAndDownload>> 更新失败:" + site.Url("/android/production/13/mainapp.txt?ran=")));
}

// A hotel's or school's Wi-Fi answers every address with its own page until the user logs in; a server may
// encode a body the runtime did not ask to be encoded. Neither is a version file without lines.
TEST_F(UpdateCheckTest, AnAnswerThatIsNoVersionFileFailsTheCheckAndTheOldContentStays) {
    Serve(12, "mainapp", {{"mainapp/a.bndl", "a1"}});
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    const std::string installed = Data("mainapp.txt");
    Serve(13, "mainapp", {{"mainapp/a.bndl", "a2"}}); // the check asks for the build's 12, the update for 13
    site.Put("/portal.html", "<html><body><form>Log in to the hotel Wi-Fi</form></body></html>");
    const std::string versionFile = "/android/production/13/mainapp.txt";
    struct Case {
        const char* name;
        content_server::Fault fault;
        std::string body; // in place of the version file, when not empty
    } cases[] = {
        {"a captive portal's redirect", {.location = "/portal.html"}, ""},
        {"a captive portal's page", {}, "<!DOCTYPE html>\n<html><body>Welcome! Accept the terms.</body></html>\n"},
        {"a page of text", {}, "Please log in to continue.\n"},
        {"a gzip-encoded body", {.contentEncoding = "gzip"}, ""},
    };
    for (const auto& c : cases) {
        if (!c.body.empty())
            testing_support::WriteFile(site.root() / versionFile.substr(1), c.body);
        site.server().SetFault(versionFile, c.fault);
        const auto sent = SentNames().size();
        EXPECT_EQ(Update("mainapp", 13), "fail mainapp") << c.name;
        EXPECT_EQ(reports.all, (std::vector<std::string>{"fail mainapp", "complete mainapp"})) << c.name;
        const auto names = SentNames();
        EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(sent), names.end()),
                  std::vector<std::string>{"update_fail"})
            << c.name;
        EXPECT_EQ(engine::Prefs::GetString("mainapptxt"), "failed") << c.name;
        EXPECT_EQ(Data("mainapp/a.bndl"), "a1") << c.name;
        EXPECT_EQ(Data("mainapp.txt"), installed) << c.name;
        Serve(13, "mainapp", {{"mainapp/a.bndl", "a2"}});
    }
    const auto asked = site.server().Requests();
    ASSERT_FALSE(asked.empty());
    ASSERT_NE(asked.back().Header("Accept-Encoding"), nullptr);
    EXPECT_EQ(*asked.back().Header("Accept-Encoding"), "identity");
    site.server().ClearFaults();
    EXPECT_EQ(Update("mainapp", 13), "complete mainapp");
    EXPECT_EQ(Data("mainapp/a.bndl"), "a2");
}

// A launch that finds nothing new asks whether the version file changed instead of fetching it twice: the
// server check and the fetch carry the validators of the installed copy, and a 304 to both is "no update".
TEST_F(UpdateCheckTest, ANoChangeLaunchAsksWhetherTheVersionFileChanged) {
    Serve(12, "mainapp", {{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}});
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    // The If-None-Match of each request for the version file since the from-th request.
    const auto conditions = [&](std::size_t from) {
        std::vector<std::string> etags;
        const auto asked = site.server().Requests();
        for (auto r = asked.begin() + static_cast<std::ptrdiff_t>(from); r != asked.end(); ++r)
            if (r->path.ends_with("/mainapp.txt"))
                etags.push_back(r->Header("If-None-Match") ? *r->Header("If-None-Match") : "");
        return etags;
    };
    EXPECT_EQ(conditions(0), (std::vector<std::string>{"", ""})) << "nothing to ask with at first";

    auto before = site.server().Requests().size();
    Relaunch();
    EXPECT_EQ(Update("mainapp"), "noupdate");
    const auto etags = conditions(before);
    ASSERT_EQ(etags.size(), 2u);
    EXPECT_FALSE(etags[0].empty());
    EXPECT_EQ(etags[1], etags[0]);
    EXPECT_EQ(site.server().Requests().size() - before, 2u);
    // A check that found nothing changed keeps the validators it asked with, without writing them again.
    const auto kept = dataDir() / "mainapp.validators";
    const auto stamp = fs::last_write_time(kept) - std::chrono::hours(1);
    fs::last_write_time(kept, stamp);
    EXPECT_EQ(Update("mainapp"), "noupdate");
    EXPECT_EQ(fs::last_write_time(kept), stamp);

    // Changed on the server: the condition no longer holds, and the update fetches the change.
    Serve(12, "mainapp", {{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b2"}});
    before = site.server().Requests().size();
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_EQ(conditions(before), (std::vector<std::string>{etags[0], etags[0]}));
    EXPECT_EQ(Data("mainapp/b.bndl"), "b2");
    EXPECT_EQ(Update("mainapp"), "noupdate");

    // A file damaged on the device is still found by its digest after a 304.
    testing_support::WriteFile(dataDir() / "mainapp/a.bndl", "damaged");
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_EQ(Data("mainapp/a.bndl"), "a1");

    // The installed copy changed on the device: the validators no longer speak for it.
    testing_support::WriteFile(dataDir() / "mainapp.txt", "mainapp/a.bndl|" + resident::Util::md5("a1") + "\n");
    before = site.server().Requests().size();
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_EQ(conditions(before), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Update("mainapp"), "noupdate");
}

TEST_F(UpdateCheckTest, ShortLastLinesAreNoFiles) {
    for (const std::string tail : {"", "\r", "\n", "\r\n"}) {
        Serve(12, "mainapp", {{"mainapp/a.bndl", "a"}, {"mainapp/b.bndl", "b"}}, tail);
        EXPECT_EQ(Update("mainapp"), "complete mainapp") << testing::PrintToString(tail);
        EXPECT_EQ(Data("mainapp/b.bndl"), "b");
        EXPECT_EQ(Update("mainapp"), "noupdate") << testing::PrintToString(tail);
        // The version file stays behind, so in the next round the files are listed as installed
        // but missing on disk. They have to be fetched again, which is why each round expects
        // "complete" and not "noupdate".
        fs::remove_all(dataDir() / "mainapp");
    }
}

// The digest is read without the white space around it, in the server's version file and in the installed
// copy alike: the second check finds nothing, however the lines were written.
TEST_F(UpdateCheckTest, WhiteSpaceAroundADigestInstallsOnceAndThenFindsNothing) {
    for (const std::string space : {" ", "\t", " \t "}) {
        std::string body;
        for (const std::string name : {"a", "b"}) {
            testing_support::WriteFile(ServerDir(12) / ("mainapp/" + name + ".bndl"), name);
            body += "mainapp/" + name + ".bndl|" + space + resident::Util::md5(name) + space + "\r\n";
        }
        testing_support::WriteFile(ServerDir(12) / "mainapp.txt", body);
        EXPECT_EQ(Update("mainapp"), "complete mainapp") << testing::PrintToString(space);
        EXPECT_EQ(Data("mainapp/b.bndl"), "b");
        EXPECT_EQ(Update("mainapp"), "noupdate") << testing::PrintToString(space);
        fs::remove_all(dataDir() / "mainapp");
    }
}

TEST_F(UpdateCheckTest, AFileMissingLocallyOrPresentButNotInstalledIsFetched) {
    Serve(12, "mainapp", {{"mainapp/a.bndl", "a"}, {"mainapp/b.bndl", "b"}, {"mainapp/c.bndl", "c"}});
    // Three states side by side: a is listed and present, b is listed but has no file, c has its
    // file but no entry. b and c are both fetched, c first because its line is last; a is left
    // alone.
    testing_support::WriteFile(dataDir() / "mainapp.txt", "mainapp/a.bndl|" + resident::Util::md5("a") + "\n" +
                                                              "mainapp/b.bndl|" + resident::Util::md5("b") + "\n");
    testing_support::WriteFile(dataDir() / "mainapp/a.bndl", "a"); // current
    testing_support::WriteFile(dataDir() / "mainapp/c.bndl", "c"); // the right bytes, but not installed
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_EQ(Started(), (std::vector<std::string>{"c.bndl", "b.bndl"}));
    EXPECT_EQ(Data("mainapp/b.bndl"), "b");
}

TEST_F(UpdateCheckTest, ASubAppWithMoreThanThirtyChangedFilesIsInstalledFromItsPack) {
    struct Case {
        std::string app;
        int files;
        bool wholePack;
    };
    // The limit is exclusive: 31 changed files of a sub-app switch to the pack, 30 are fetched one
    // by one. The main app is fetched file by file even with 31.
    for (const auto& c : {Case{"room1", 31, true}, Case{"room1", 30, false}, Case{"mainapp", 31, false}}) {
        // Removes the sources of the case before. Otherwise the 31st file of the first case would
        // still be there and the second could not have exactly 30.
        Unsource(c.app);
        Describe(12, {"room1:12"});
        for (int i = 0; i < c.files; ++i)
            Source(c.app + "/bundles/f" + std::to_string(i) + ".bndl",
                   PatternBytes(100, static_cast<std::uint32_t>(i)));
        Publish();
        // An empty data folder makes all the files count as changed, so the number of sources is
        // the number compared with the limit.
        fs::remove_all(dataDir());
        fs::create_directories(dataDir());
        const auto before = Asked().size();
        EXPECT_EQ(Update(c.app, 12), "complete " + c.app) << c.app << " " << c.files;
        const auto asked = Asked();
        const std::string pack = "/android/production/12/" + c.app + ".zip";
        // Counts from the requests made in this case on, since the second case uses the same pack
        // path as the first.
        EXPECT_EQ(std::count(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end(), pack),
                  c.wholePack ? 1 : 0)
            << c.app << " " << c.files;
        EXPECT_TRUE(Holds(c.app + "/f0.bndl", PatternBytes(100, 0)));
        EXPECT_TRUE(HasData(c.app + ".txt"));
    }
}

TEST_F(UpdateCheckTest, AChangedFileThatFailsStopsTheUpdateAndNothingIsPutInPlace) {
    MainApp();
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    const std::string installed = Data("mainapp.txt");
    Source("mainapp/bundles/comm.bndl", PatternBytes(70000, 9));
    Source("mainapp/raw/icon.png", PatternBytes(600, 9));
    Describe(13, {"room1:3"});
    Publish();
    // comm.bndl is started after icon.png, so another file may well have arrived by the time this
    // one fails. icon.png must keep its old bytes all the same.
    site.server().SetFault("/android/production/13/mainapp/comm.bndl", {.status = 404});
    EXPECT_EQ(Update("mainapp", 13), "fail mainapp");
    EXPECT_EQ(reports.all.back(), "complete mainapp");
    EXPECT_EQ(SentNames().back(), "update_fail");
    EXPECT_TRUE(Holds("mainapp/comm.bndl", PatternBytes(70000, 1)));
    EXPECT_TRUE(Holds("mainappraw/icon.png", PatternBytes(500, 3)));
    // With the old list untouched, files and list still describe the same version, and the next
    // check finds the same changes again.
    EXPECT_EQ(Data("mainapp.txt"), installed);
}

// Mends: what the server sends is checked before anything is installed.
TEST_F(UpdateCheckTest, AFetchedFileWithAnotherDigestFailsTheUpdate) {
    Serve(12, "mainapp", {{"mainapp/a.bndl", "a"}, {"mainapp/b.bndl", "b"}});
    // The list still holds the digest of "b", so the download itself succeeds and the comparison
    // afterwards fails. The intact a.bndl is not installed either, and the staged "b.bndl_" is
    // removed so that a later update does not start from it.
    testing_support::WriteFile(ServerDir(12) / "mainapp/b.bndl", "tampered");
    EXPECT_EQ(Update("mainapp"), "fail mainapp");
    EXPECT_EQ(SentNames().back(), "update_fail");
    EXPECT_FALSE(HasData("mainapp/a.bndl"));
    EXPECT_FALSE(HasData("mainapp/b.bndl"));
    EXPECT_FALSE(HasData("mainapp/b.bndl_"));
    EXPECT_FALSE(HasData("mainapp.txt"));
}

TEST_F(UpdateCheckTest, AVersionFileNamingAPathOutsideTheDataFolderFailsTheUpdate) {
    // Three ways out of the folder: climbing from the start, an absolute path, and climbing after
    // an ordinary folder.
    for (const std::string path : {"../escape.bndl", "/etc/escape.bndl", "mainapp/../../escape.bndl"}) {
        testing_support::WriteFile(ServerDir(12) / "mainapp/a.bndl", "a");
        testing_support::WriteFile(ServerDir(12) / "mainapp.txt", "mainapp/a.bndl|" + resident::Util::md5("a") + "\n" +
                                                                      path + "|" + resident::Util::md5("x") + "\n");
        EXPECT_EQ(Update("mainapp"), "fail mainapp") << path;
        // The valid a.bndl in the same list is not fetched either: one bad path turns down the
        // whole version file before any content is requested.
        EXPECT_EQ(Fetched(), std::vector<std::string>{}) << path;
        EXPECT_FALSE(HasData("mainapp.txt"));
        EXPECT_FALSE(fs::exists(dataDir().parent_path() / "escape.bndl"));
    }
}

TEST_F(UpdateCheckTest, AnUpdateStoppedWhilePuttingFilesInPlaceIsFinishedByTheNextCheck) {
    Serve(12, "mainapp", {{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}});
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    Serve(13, "mainapp", {{"mainapp/a.bndl", "a2"}, {"mainapp/b.bndl", "b2"}});
    // As a process killed after its downloads leaves it: a in place, b still waiting, the old version file.
    testing_support::WriteFile(dataDir() / "mainapp/a.bndl", "a2");
    // The staged file already has the digest of version 13, so it is moved into place without a
    // download. a.bndl has its new bytes while the installed list still gives the old digest, and
    // it is not fetched again either.
    testing_support::WriteFile(dataDir() / "mainapp/b.bndl_", "b2");
    const auto before = Asked().size();
    EXPECT_EQ(Update("mainapp", 13), "complete mainapp");
    EXPECT_EQ(Asked().size() - before, 2u); // the check and the version file
    EXPECT_EQ(Data("mainapp/b.bndl"), "b2");
    EXPECT_FALSE(HasData("mainapp/b.bndl_"));
    // Compares the parsed entries and not the text, because the installed copy ends with one more
    // line break than the served file.
    EXPECT_EQ(resident::ReadInstalledList((dataDir() / "mainapp.txt").string()),
              resident::ReadInstalledList((ServerDir(13) / "mainapp.txt").string()));
    EXPECT_EQ(Update("mainapp", 13), "noupdate");
}

TEST_F(UpdateCheckTest, WithoutUpdateModeTheUpdateCompletesAtOnce) {
    Configure({{"UpdateMode", false}});
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    // Not even the check is sent, so the completion says nothing about whether the app is current.
    EXPECT_EQ(site.server().Requests().size(), 0u);
}

} // namespace
