/*
 * Drives the download queue against a local content server, inside an engine whose frames the
 * tests run themselves. An asset pairs a URL with a local path; the manager keeps it waiting until
 * a frame starts it as an item, a child object of the manager. The tests therefore read the child
 * count as the number of occupied slots and the log as the order of starts. Outcomes arrive
 * through callbacks while frames run, so a test sets its callbacks before loading, then runs
 * frames until a flag or counter changes.
 */
#include "runtime/transfer/DownloadOneFile.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/io/Md5.h"
#include "engine/net/WebRequest.h"
#include "runtime/transfer/Item.h"
#include "runtime/transfer/TransferLimits.h"
#include "tests/common/ContentSite.h"
#include "tests/common/HeldWorkers.h"
#include "tests/common/RealTimeWait.h"

using namespace resident;
using content_server::Fault;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::RunUntilReal;
using Asset = DownloadOneFile::Asset;

namespace {

// Each test takes its manager either from Instance() or from ManagerWith, not from both, because a
// second live manager is destroyed in favour of the first.
class DownloadOneFileTest : public testing_support::EngineTest {
protected:
    testing_support::ContentSite site;

    // A held asset keeps its slot until it is stopped, which makes the limit and the waiting order
    // visible without depending on transfer speed.
    DownloadOneFileTest() { site.server().SetFault("/held/*", {.stallAfter = 0}); } // answers that never finish

    // A name may contain a folder, as g/0.bin does; the group tests don't create that folder
    // before the download.
    std::string Local(const std::string& name) const { return (dataDir() / "files" / name).string(); }
    std::shared_ptr<Asset> Served(const std::string& name, const std::string& bytes) {
        return std::make_shared<Asset>(site.Put("/" + name, bytes), Local(name));
    }
    // Nothing is put on the site for these URLs: the fault pattern set in the constructor matches
    // the path by itself.
    std::shared_ptr<Asset> Held(const std::string& name) {
        return std::make_shared<Asset>(site.Url("/held/" + name), Local(name));
    }
    // A manager configured from a template, as a scene would hold it.
    DownloadOneFile* ManagerWith(int maxLoadingCount) {
        // The type must be registered before the template is instantiated, since the JSON names it
        // as a string. The count goes through the template, not through a later assignment, so
        // that it is already set when the component wakes and clamps it.
        eng().Components().Register<DownloadOneFile>("DownloadOneFile");
        auto t = engine::Template::Parse(R"({"name": "Queue", "components": [{"type": "DownloadOneFile",
            "maxLoadingCount": )" + std::to_string(maxLoadingCount) +
                                         "}]}");
        return t->Instantiate()->GetComponent<DownloadOneFile>();
    }
    // Counts the manager's child objects, one per started item. Assets still waiting have no
    // object and are not included.
    std::size_t Items(DownloadOneFile* m) const { return m->gameObject().childCount(); }
    // Fetches the asset once; answers whether it completed.
    bool Fetch(DownloadOneFile* m, const std::shared_ptr<Asset>& asset) {
        bool failed = false, completed = false;
        // Both callbacks are replaced on each call, so an asset fetched several times reports to
        // the locals of the current call and not to those of an earlier one.
        asset->onError = [&] { failed = true; };
        asset->onComplete = [&](Asset&) { completed = true; };
        m->LoadAsset(asset);
        EXPECT_TRUE(RunUntilReal(eng(), [&] { return failed || completed; }));
        // A failed item keeps its slot until it is stopped, so without this the same asset could
        // not be fetched again from a clear queue.
        m->StopLoadAsset(asset);
        return completed;
    }
    // Lists the local paths in the order their downloads started, taken from the log. The prefix
    // is 29 characters long, so substr(29) leaves just the path.
    std::vector<std::string> Started() const {
        std::vector<std::string> started;
        for (auto& line : log_.Messages(engine::LogType::Log))
            if (line.starts_with("DownloadOneFile>> start load:"))
                started.push_back(line.substr(29));
        return started;
    }
};

TEST_F(DownloadOneFileTest, InstanceLivesOnAKeptObjectAndIsRecreatedAfterItIsDestroyed) {
    EXPECT_FALSE(DownloadOneFile::IsInited());
    // The first call creates the manager; the second, below, must return the same one.
    DownloadOneFile* m = DownloadOneFile::Instance();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(DownloadOneFile::IsInited());
    EXPECT_EQ(DownloadOneFile::Instance(), m);
    EXPECT_EQ(m->gameObject().name(), "[DownloadManager]");
    EXPECT_TRUE(m->gameObject().persistent());

    // A manager added by hand while one exists takes its whole object with it: within a frame the
    // reference to "Another" turns false, and the first instance stays in charge.
    engine::Ref<engine::SceneObject> second = engine::SceneObject::Create("Another");
    second->AddComponent<DownloadOneFile>();
    eng().RunFrame();
    EXPECT_FALSE(second);
    EXPECT_EQ(DownloadOneFile::Instance(), m);

    // Loading a scene must not take the manager along, or downloads would end with the scene that
    // asked for them.
    eng().RegisterScene("next", [] {});
    eng().LoadScene("next");
    eng().RunFrame();
    EXPECT_EQ(DownloadOneFile::Instance(), m);

    // IsInited turns false before another frame runs, so a caller can get a new manager at once.
    // The frame that follows shows that the end of the old one doesn't clear the new instance.
    engine::Object::Destroy(&m->gameObject());
    EXPECT_FALSE(DownloadOneFile::IsInited());
    DownloadOneFile* fresh = DownloadOneFile::Instance();
    EXPECT_NE(fresh, nullptr);
    eng().RunFrame();
    EXPECT_EQ(DownloadOneFile::Instance(), fresh);
    EXPECT_TRUE(DownloadOneFile::IsInited());
}

// The accepted range is 1 to 10: 0 and -3 become 1, 2 and 7 stay, 25 becomes 10. A limit below 1
// would leave the queue unable to start anything.
TEST_F(DownloadOneFileTest, MaxLoadingCountIsClampedWhenTheComponentWakes) {
    for (auto [setting, clamped] : {std::pair{0, 1}, {1, 1}, {2, 2}, {7, 7}, {25, 10}, {-3, 1}}) {
        DownloadOneFile* m = ManagerWith(setting);
        EXPECT_EQ(m->maxLoadingCount, clamped) << setting;
        // Removed at once, so that the next manager in the loop is not taken for a duplicate of
        // this one.
        engine::Object::DestroyImmediate(&m->gameObject());
    }
}

// The default limit is 10. With 30 held assets, frame 1 shows one item, frame 10 shows ten, and
// frames 11 and 12 still show ten.
TEST_F(DownloadOneFileTest, StartsOneDownloadPerFrameUpToTheLimitAndTheRestWaitInOrder) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    std::vector<std::shared_ptr<Asset>> assets;
    for (int i = 0; i < 30; ++i) {
        assets.push_back(Held("f" + std::to_string(i)));
        m->LoadAsset(assets.back());
    }
    for (std::size_t frame = 1; frame <= 12; ++frame) {
        eng().RunFrame();
        EXPECT_EQ(Items(m), std::min<std::size_t>(frame, 10)) << frame;
    }
    // Twenty more frames start nothing, as no held download ever ends. The log must list f0 to f9,
    // the order in which they were queued.
    eng().RunFrames(20);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(Local("f" + std::to_string(i)));
    EXPECT_EQ(Started(), expected);

    m->StopLoadAsset(assets[4]); // frees a slot: the next waiting asset takes it
    eng().RunFrame();
    expected.push_back(Local("f10"));
    EXPECT_EQ(Started(), expected);
    EXPECT_EQ(Items(m), 10u);
}

// The setting 0 is clamped to 1, so the second asset must wait for the first one's slot even
// though the server could answer it at once.
TEST_F(DownloadOneFileTest, ALimitOfOneRunsOneAtATime) {
    DownloadOneFile* m = ManagerWith(0);
    auto held = Held("h");
    auto next = Served("next.txt", "next");
    bool completed = false;
    next->onComplete = [&](Asset&) { completed = true; };
    m->LoadAsset(held);
    m->LoadAsset(next);
    // Five frames would be enough to start both assets if the limit didn't hold the second back.
    eng().RunFrames(5);
    EXPECT_EQ(Started(), std::vector<std::string>{Local("h")});
    m->StopLoadAsset(held);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return completed; }));
    EXPECT_EQ(Started(), (std::vector<std::string>{Local("h"), Local("next.txt")}));
}

// Progress is the share of finished assets, not of bytes: with four files each completion adds
// 0.25, whichever file it was.
TEST_F(DownloadOneFileTest, AGroupReportsProgressInOrderOfCompletionThenOneSuccess) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    DownloadOneFile::AssetGroup group;
    // The second argument varies the pattern, so a file saved under a neighbour's name would be
    // noticed.
    for (int i = 0; i < 4; ++i)
        group.push_back(Served("g/" + std::to_string(i) + ".bin", PatternBytes(5000, i + 1)));
    std::vector<float> progress;
    int successes = 0, failures = 0;
    m->LoadGroup(
        group,
        [&](const DownloadOneFile::AssetGroup& g) {
            EXPECT_EQ(g, group);
            // The fourth progress report comes before the success call, so a caller sees 1.0
            // before it is told that the group is done.
            EXPECT_EQ(progress.size(), 4u);
            ++successes;
        },
        [&](const DownloadOneFile::AssetGroup&) { ++failures; },
        [&](const DownloadOneFile::AssetGroup& g, float p) {
            EXPECT_EQ(g, group);
            progress.push_back(p);
        });
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return successes > 0; }));
    // A few more frames give a repeated success or a late progress report the chance to show up.
    eng().RunFrames(3);
    EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(failures, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ReadFile(Local("g/" + std::to_string(i) + ".bin")), PatternBytes(5000, i + 1));
        EXPECT_TRUE(log_.Contains("DownloadOneFile>> success:" + Local("g/" + std::to_string(i) + ".bin")));
        // The digest of what was written, taken from memory: no one reads the file back for it.
        EXPECT_EQ(group[i]->digest, engine::Md5Hex(PatternBytes(5000, i + 1))) << i;
    }
    EXPECT_EQ(Items(m), 0u); // complete items leave
}

// Success here means that no asset of the group is outstanding, not that all of them arrived: it
// is still called after two failures, while the failure callback runs just for the first.
TEST_F(DownloadOneFileTest, AGroupReportsOnlyItsFirstFailure) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    // The delay fixes the order. Both missing files fail while a and b are pending, which leaves
    // two of four outstanding; the first slow file then brings progress to 3/4, the second to 4/4.
    site.server().SetFault("/slow/*", {.delaySeconds = 0.5}); // the failures come first
    auto missing1 = std::make_shared<Asset>(site.Url("/missing1"), Local("m1"));
    auto missing2 = std::make_shared<Asset>(site.Url("/missing2"), Local("m2"));
    DownloadOneFile::AssetGroup group = {Served("slow/a", "a"), missing1, missing2, Served("slow/b", "b")};
    std::vector<float> progress;
    int successes = 0, failures = 0;
    m->LoadGroup(
        group, [&](const DownloadOneFile::AssetGroup&) { ++successes; },
        [&](const DownloadOneFile::AssetGroup& g) {
            EXPECT_EQ(g, group);
            ++failures;
        },
        [&](const DownloadOneFile::AssetGroup&, float p) { progress.push_back(p); });
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return successes > 0; }));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(progress, (std::vector<float>{0.75f, 1.0f})); // failures count down but report no progress
    EXPECT_TRUE(log_.Contains("DownloadOneFile>> error:" + Local("m1")));
    EXPECT_TRUE(log_.Contains("DownloadOneFile>> error:" + Local("m2")));
    EXPECT_FALSE(std::filesystem::exists(Local("m1")));
    eng().RunFrames(3);
    // The two that remain are the missing files; they hold their slots until someone stops them.
    EXPECT_EQ(Items(m), 2u); // failed items keep their slots
}

// No callback runs for an empty group, not even success, so a caller that waits for one has to
// check for an empty group itself.
TEST_F(DownloadOneFileTest, AnEmptyGroupQueuesNothingAndReportsNothing) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    int calls = 0;
    m->LoadGroup(
        {}, [&](auto&) { ++calls; }, [&](auto&) { ++calls; }, [&](auto&, float) { ++calls; });
    eng().RunFrames(5);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Items(m), 0u);
}

// Completion means that a file is present at the local path, not that it holds the served bytes.
// The empty digest is how a caller can tell the two apart.
TEST_F(DownloadOneFileTest, AnExistingFileIsLeftAloneAndTheAssetStillCompletes) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    auto asset = Served("e.txt", "new");
    testing_support::WriteFile(Local("e.txt"), "old");
    int completed = 0;
    asset->onComplete = [&](Asset& a) {
        EXPECT_EQ(&a, asset.get());
        ++completed;
    };
    m->LoadAsset(asset);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return completed > 0; }));
    EXPECT_EQ(ReadFile(Local("e.txt")), "old");
    EXPECT_EQ(asset->digest, ""); // the fetched bytes are not what the file holds
}

// Two rounds with the workers held: in the first the write goes ahead once they are released, in
// the second the asset is stopped while its write is still queued.
TEST_F(DownloadOneFileTest, FilesAreWrittenOffTheFrameAndAStopKeepsAQueuedWriteFromStarting) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    const auto digestOf = [](const std::string& bytes) {
        engine::Md5 md5;
        md5.Update(bytes);
        return md5.Finish();
    };
    // Both outcomes add to the same counter, so an unwanted error is noticed as well as an
    // unwanted completion.
    int calls = 0;
    const auto count = [&](auto asset) {
        asset->onComplete = [&](Asset&) { ++calls; };
        asset->onError = [&] { ++calls; };
        return asset;
    };
    // Each body arrives whole while no worker is free to write it; the frames go on meanwhile.
    const auto fetchedAndWaiting = [&](const std::shared_ptr<Asset>& asset) {
        m->LoadAsset(asset);
        return RunUntilReal(eng(), [&] {
            // An item that still has its download but no Body() is taken as one whose body has
            // been handed to the write. The child count is checked first because GetChild(0) needs
            // a child, and child 0 is this asset's item only while nothing else is loading.
            const auto* item = Items(m) ? m->gameObject().GetChild(0)->GetComponent<Item>() : nullptr;
            return item && item->currentDownload && !item->currentDownload->Body();
        });
    };

    auto written = count(Served("w.txt", "written"));
    {
        // The workers stay held until the end of this block, so neither the file nor a callback
        // may appear inside it.
        testing_support::HeldWorkers held(eng().Workers());
        ASSERT_TRUE(fetchedAndWaiting(written));
        eng().RunFrames(3);
        EXPECT_FALSE(std::filesystem::exists(Local("w.txt")));
        EXPECT_EQ(calls, 0);
    }
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return calls > 0; }));
    EXPECT_EQ(ReadFile(Local("w.txt")), "written");
    EXPECT_EQ(written->digest, digestOf("written"));

    auto stopped = count(Served("s.txt", "stopped"));
    {
        testing_support::HeldWorkers held(eng().Workers());
        ASSERT_TRUE(fetchedAndWaiting(stopped));
        // The stop comes before the workers are released; the queued write must then find that it
        // is no longer wanted.
        m->StopLoadAsset(stopped);
    }
    eng().RunFrames(3);
    EXPECT_FALSE(std::filesystem::exists(Local("s.txt")));
    // Still 1 from the first round: a stopped asset reports neither completion nor error.
    EXPECT_EQ(calls, 1);
}

// The same asset is queued twice, so one entry is active and one waits. A single stop must remove
// both, or "h" would appear in the log a second time before after.txt.
TEST_F(DownloadOneFileTest, StopLoadAssetStopsTheActiveItemAndDropsEveryWaitingEntry) {
    DownloadOneFile* m = ManagerWith(1);
    auto held = Held("h");
    auto after = Served("after.txt", "after");
    int completed = 0;
    after->onComplete = [&](Asset&) { ++completed; };
    m->LoadAsset(held);
    m->LoadAsset(held);
    m->LoadAsset(after);
    eng().RunFrame();
    ASSERT_EQ(Items(m), 1u);
    m->StopLoadAsset(held);
    EXPECT_EQ(Items(m), 0u); // destroyed at once
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return completed > 0; }));
    EXPECT_EQ(Started(), (std::vector<std::string>{Local("h"), Local("after.txt")}));
}

// Three frames start three of the five assets and leave two waiting. After DisposeAll the start
// count stays at 3, which shows that the waiting ones were dropped as well as the active ones.
TEST_F(DownloadOneFileTest, DisposeAllEmptiesTheQueueAndTheQueueWorksAgain) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    for (int i = 0; i < 5; ++i)
        m->LoadAsset(Held("h" + std::to_string(i)));
    eng().RunFrames(3);
    ASSERT_EQ(Items(m), 3u);
    m->DisposeAll();
    eng().RunFrame();
    EXPECT_EQ(Items(m), 0u);
    eng().RunFrames(5);
    EXPECT_EQ(Started().size(), 3u);

    auto again = Served("again.txt", "again");
    int completed = 0;
    again->onComplete = [&](Asset&) { ++completed; };
    m->LoadAsset(again);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return completed > 0; }));
    EXPECT_EQ(ReadFile(Local("again.txt")), "again");
}

TEST_F(DownloadOneFileTest, BrokenTransfersFailTheAssetAndWriteNothing) {
    // Lets the stall case give up after 0.3 seconds without data, so the loop stays short.
    engine::WebRequest::SetStallTimeout(0.3);
    resident::TransferLimits::Current().maxFileSize = 1u << 20; // an endless body stops there
    DownloadOneFile* m = DownloadOneFile::Instance();
    site.Put("/f.bin", PatternBytes(200000));
    int closedPort;
    {
        // This site lives just long enough to lend its port number. Once it is gone nothing
        // listens there, and the last case gets a refused connection.
        testing_support::ContentSite gone;
        closedPort = gone.server().port();
    }
    // An empty url means the served file under the given fault. Among the failures are answers
    // that are no transport errors: 304, 206 to a request for the whole file, and a redirect,
    // which is not followed.
    struct Case {
        const char* name;
        Fault fault;
        std::string url;
    } cases[] = {
        {"reset", {.resetAfter = 5000}, ""},
        {"lying length", {.truncateAfter = 5000, .lyingLength = true}, ""},
        {"chunked body cut", {.truncateAfter = 5000, .lyingLength = true, .chunked = true}, ""},
        {"stall", {.stallAfter = 5000}, ""},
        {"not modified", {.status = 304}, ""},
        {"partial content", {.status = 206}, ""},
        {"endless body", {.endless = true}, ""},
        {"redirect", {.location = "/f.bin"}, ""},
        {"refused connection", {}, "http://127.0.0.1:" + std::to_string(closedPort) + "/f.bin"},
    };
    for (auto& c : cases) {
        site.server().SetFault("/f.bin", c.fault);
        auto asset = std::make_shared<Asset>(c.url.empty() ? site.Url("/f.bin") : c.url, Local(c.name));
        bool failed = false, completed = false;
        asset->onError = [&] { failed = true; };
        asset->onComplete = [&](Asset&) { completed = true; };
        m->LoadAsset(asset);
        ASSERT_TRUE(RunUntilReal(eng(), [&] { return failed || completed; })) << c.name;
        EXPECT_TRUE(failed) << c.name;
        EXPECT_FALSE(completed) << c.name;
        EXPECT_FALSE(std::filesystem::exists(Local(c.name))) << c.name;
        EXPECT_TRUE(log_.Contains("DownloadOneFile>> error:" + Local(c.name))) << c.name;
        // Frees the slot that the failed item keeps, so that cases don't pile up against the
        // limit.
        m->StopLoadAsset(asset);
    }
}

// A changed file of any size: beyond the in-memory threshold the body goes to the partial file as it arrives
// (it used to be held whole, and refused beyond 64 MiB). A transfer cut off part-way goes on from its last
// byte at the next download, under If-Range, so a file changed on the server in between starts over.
TEST_F(DownloadOneFileTest, LargeBodiesStreamToTheirPartialFileAndACutTransferResumes) {
    // With the threshold at 64 KiB, the 1 MiB bodies below are streamed to the partial file.
    TransferLimits::Current().inMemoryBody = 64 * 1024;
    DownloadOneFile* m = DownloadOneFile::Instance();
    const std::string first = PatternBytes(1 << 20, 1), second = PatternBytes(1 << 20, 2);
    site.Put("/big.bin", first);
    // The query string is part of the URL but not of the path that the site and its faults are
    // keyed by.
    const auto asset = std::make_shared<Asset>(site.Url("/big.bin?sig=x"), Local("big.bin"));
    // Names the version of the file that the partial bytes belong to; they are continued only
    // under the same key.
    asset->resumeKey = "digest-1";
    const std::string partial = Local("big.bin") + ".part";
    // The install trusts a digest the queue reports for what it wrote; a body streamed to disk has none (the
    // install reads the file back), never that of the bytes left in memory.
    const auto digestIsOfTheFile = [&] {
        return asset->digest.empty() || asset->digest == engine::Md5Hex(ReadFile(Local("big.bin")));
    };

    // The connection is reset after 600 KiB, well past the threshold. How much of that reached the
    // disk can vary, so the size is measured below instead of assumed.
    site.server().SetFault("/big.bin", {.resetAfter = 600 * 1024});
    EXPECT_FALSE(Fetch(m, asset));
    EXPECT_FALSE(std::filesystem::exists(Local("big.bin")));
    ASSERT_TRUE(std::filesystem::exists(partial)) << "kept to resume";
    const auto kept = std::filesystem::file_size(partial);
    EXPECT_GT(kept, 64u * 1024);
    EXPECT_EQ(ReadFile(partial), first.substr(0, kept));

    site.server().ClearFaults();
    EXPECT_TRUE(Fetch(m, asset));
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 1 MiB.
    EXPECT_TRUE(ReadFile(Local("big.bin")) == first) << "the resumed file is whole";
    EXPECT_TRUE(digestIsOfTheFile()) << asset->digest;
    EXPECT_FALSE(std::filesystem::exists(partial));
    // The last request is the resuming one. With 500000 bytes kept, for example, its Range header
    // would read bytes=500000-.
    const auto resumedAt = site.server().Requests().back();
    ASSERT_NE(resumedAt.Header("Range"), nullptr);
    EXPECT_EQ(*resumedAt.Header("Range"), "bytes=" + std::to_string(kept) + "-");
    ASSERT_NE(resumedAt.Header("If-Range"), nullptr);

    // Cut again, then the file changes on the server: the partial part of the old one is not spliced in.
    std::filesystem::remove(Local("big.bin"));
    site.server().SetFault("/big.bin", {.resetAfter = 600 * 1024});
    EXPECT_FALSE(Fetch(m, asset));
    site.server().ClearFaults();
    // The key is unchanged, so the client still tries to resume. Under If-Range a server whose
    // file has changed sends the whole new body instead of the rest, and the old partial bytes
    // must be discarded.
    site.Put("/big.bin", second);
    EXPECT_TRUE(Fetch(m, asset));
    EXPECT_TRUE(ReadFile(Local("big.bin")) == second);
    EXPECT_TRUE(digestIsOfTheFile()) << asset->digest;

    // A partial file kept for another key (another version of the file) is not resumed.
    std::filesystem::remove(Local("big.bin"));
    site.server().SetFault("/big.bin", {.resetAfter = 600 * 1024});
    EXPECT_FALSE(Fetch(m, asset));
    site.server().ClearFaults();
    // Here the client itself knows that the version differs, so it must ask for the whole file:
    // the request carries no Range header, although a partial file is on disk.
    asset->resumeKey = "digest-2";
    EXPECT_TRUE(Fetch(m, asset));
    EXPECT_EQ(site.server().Requests().back().Header("Range"), nullptr);
    EXPECT_TRUE(ReadFile(Local("big.bin")) == second);
    EXPECT_TRUE(digestIsOfTheFile()) << asset->digest;
}

TEST_F(DownloadOneFileTest, AnAssetMayBeStoppedFromItsOwnCallback) {
    DownloadOneFile* m = DownloadOneFile::Instance();
    auto asset = Served("self.txt", "self");
    bool completed = false;
    asset->onComplete = [&](Asset&) {
        // The flag is set after the stop, so it also shows that the call returned normally into
        // the callback.
        m->StopLoadAsset(asset); // destroys the item whose routine is calling
        completed = true;
    };
    m->LoadAsset(asset);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return completed; }));
    EXPECT_EQ(Items(m), 0u);
    EXPECT_TRUE(log_.Contains("DownloadOneFile>> success:" + Local("self.txt")));
}

} // namespace
