/*
 * Builds a throwaway update site for the benchmarks and runs the timed work against it. Publish
 * turns generated sources into a version folder under the server's root, Install copies such a
 * version into the data folder as if it had been updated earlier, and RunJob starts a fresh engine
 * on that data folder and times one controller job until it reports. The version's list file ties
 * these together, since its relative paths hold for the version folder, the data folder and the
 * URLs alike. A version has to be published before it can be listed, installed or fetched.
 * RunCommand runs the reference tools.
 */
#include "bench/hotupdate/UpdateSite.h"

#include "engine/io/Files.h"
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/VersionFile.h"
#include "tools/content-server/ContentServer.h"
#include "tools/packer/Publisher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <stdexcept>

extern char** environ;

namespace hotupdate_bench {
namespace {

namespace fs = std::filesystem;

// The state must not be 0, because shifts and xors would keep it there and every result would be
// 0.
std::uint64_t Next(std::uint64_t& state) { // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
}

std::string LaunchConfig(int wrapVersion) {
    // testLocalUrl: the built-in server list, without waiting for the remote configuration.
    return R"({"DebugMode": false, "UpdateMode": true, "testLocalUrl": true, "resVersion": 1, "timeOut": 10,
               "subappName": ["room1"], "subappVersion": [1], "wrapVersion": )" +
           std::to_string(wrapVersion) + "}";
}

} // namespace

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string MakeBytes(std::size_t size, std::uint64_t seed, bool compressible) {
    static constexpr std::array<const char*, 16> kWords = {"dress ", "shoe ", "hat ",  "ribbon ", "skirt ", "coat ",
                                                           "bag ",   "sock ", "pink ", "blue ",   "gold ",  "star ",
                                                           "room ",  "doll ", "bow ",  "lace "};
    // The + 1 keeps seed 0 from giving the zero state that Next can't leave.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    std::string bytes;
    // The loop may run past size by part of a random 8-byte piece or a word, and the spare 16
    // bytes hold that without a reallocation.
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        const std::uint64_t r = Next(state);
        if (compressible)
            bytes += kWords[r & 15];
        else
            bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    // Cuts the overshoot: for size 10, two 8-byte pieces make 16 bytes and the last 6 go.
    bytes.resize(size);
    return bytes;
}

UpdateSite::UpdateSite() {
    std::string pattern = (fs::temp_directory_path() / "hotupdate-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so pattern holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("can't make a temporary directory");
    base_ = pattern;
    root_ = base_ / "site";
    data_ = base_ / "data";
    scratch_ = base_ / "scratch";
    fs::create_directories(root_);
    fs::create_directories(data_);
    server_ = std::make_unique<content_server::ContentServer>(root_);
}

UpdateSite::~UpdateSite() {
    // The server stops before the folder it serves is deleted.
    server_.reset();
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(base_, ec);
}

void UpdateSite::Publish(const std::string& description, const std::function<void(const fs::path&)>& fill) {
    // The counter gives each call its own source folder, so nothing from an earlier version gets
    // into the next.
    const fs::path source = base_ / ("source" + std::to_string(++published_));
    fs::create_directories(source);
    engine::WriteFileAtomic(source / "content.json", description);
    fill(source);
    std::string error;
    const auto content = packer::LoadContent(source, {}, &error);
    if (!content)
        throw std::runtime_error("content source: " + error);
    const auto result = packer::Publish(*content, root_);
    if (!result.ok)
        throw std::runtime_error("publish: " + result.error);
    fs::remove_all(source);
}

// The two fixed folder names repeat the platform and channel in the published descriptions, and
// FileUrl repeats them again, so all three must change together.
fs::path UpdateSite::VersionFolder(int version) const {
    return root_ / "android" / "production" / std::to_string(version);
}

std::vector<std::string> UpdateSite::ListedPaths(const std::string& app, int version) const {
    std::vector<std::string> paths;
    for (const auto& [path, digest] : resident::ReadInstalledList((VersionFolder(version) / (app + ".txt")).string()))
        paths.emplace_back(path);
    return paths;
}

std::string UpdateSite::FileUrl(int version, const std::string& path) const {
    return server_->Url("/android/production/" + std::to_string(version) + "/" + path);
}

void UpdateSite::ResetData() const {
    fs::remove_all(data_);
    fs::create_directories(data_);
}

void UpdateSite::Install(const std::string& app, int version) const {
    for (const auto& path : ListedPaths(app, version)) {
        fs::create_directories((data_ / path).parent_path());
        fs::copy_file(VersionFolder(version) / path, data_ / path, fs::copy_options::overwrite_existing);
    }
    // The list is copied separately after the files it names.
    fs::copy_file(VersionFolder(version) / (app + ".txt"), data_ / (app + ".txt"),
                  fs::copy_options::overwrite_existing);
}

JobRun UpdateSite::RunJob(int wrapVersion, int fps, const std::function<void(resident::HotUpdateAndDownload&)>& start,
                          double maxSeconds) const {
    engine::EngineSettings settings;
    settings.app.platform = engine::Platform::Android;
    settings.app.persistentDataPath = data_;
    settings.app.temporaryCachePath = base_ / "cache";
    settings.app.packagePath = base_ / "package";
    engine::Engine eng(std::move(settings));
    resident::AppConst::SetConfig(LaunchConfig(wrapVersion));
    // A base URL set on the site takes the place of the in-process server.
    eng.Extension<resident::ContentServers>().primary = base_url_.empty() ? server_->Url("/") : base_url_;

    JobRun run;
    auto* hot = resident::HotUpdateAndDownload::Instance();
    hot->OnComplete = [&](const std::string&) {
        if (run.report == Report::None) // a failure is followed by OnComplete too
            run.report = Report::Complete;
    };
    hot->OnNoUpdate = [&] { run.report = Report::NoUpdate; };
    hot->OnFail = [&](const std::string&) { run.report = Report::Fail; };
    const std::int64_t firstFrame = eng.GetTime().frameCount;
    // The clock starts after the engine and callbacks are set up, so only the job itself is timed.
    const double begin = Seconds();
    start(*hot);
    // The time limit is tested here as well, because RunUntil is given only a frame count. A job
    // stopped by it keeps Report::None.
    const auto done = [&] { return run.report != Report::None || Seconds() - begin > maxSeconds; };
    if (fps)
        eng.RunRealTime(done, maxSeconds, fps);
    else
        eng.RunUntil(done, std::numeric_limits<int>::max());
    run.seconds = Seconds() - begin;
    run.frames = eng.GetTime().frameCount - firstFrame;
    return run;
}

int RunCommand(const std::vector<std::string>& command) {
    // argv needs writable strings, so the command is copied. The pointers refer into args, which
    // must stay unchanged until the spawn.
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program and returns an error number instead of setting
    // errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, so 0 means a normal, successful
    // exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace hotupdate_bench
