#pragma once
// What the hot-update benchmarks stand on: content published with the packer library into a server tree
// served over loopback by the content server, a device's persistent data directory, and a real-time engine
// that runs one job of the hot-update controller to its end.
#include "engine/core/Engine.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace content_server {
class ContentServer;
}

namespace hotupdate_bench {

// Bytes that do not compress, or (compressible) words of a small vocabulary that deflate several times.
std::string MakeBytes(std::size_t size, std::uint64_t seed, bool compressible = false);

// Steady real time in seconds.
double Seconds();

// What the controller reported at the end of its foreground job.
enum class Report { None, Complete, NoUpdate, Fail };

struct JobRun {
    Report report = Report::None;
    double seconds = 0; // real time from the job's start to its report
    std::int64_t frames = 0;
};

class UpdateSite {
public:
    UpdateSite();
    ~UpdateSite();
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;

    // Publishes an Android production content source into the server tree: fill writes the app folders
    // below the source folder it is given, beside a content.json holding description.
    void Publish(const std::string& description, const std::function<void(const std::filesystem::path&)>& fill);

    // The published folder of a version, and its version file's listed paths.
    std::filesystem::path VersionFolder(int version) const;
    std::vector<std::string> ListedPaths(const std::string& app, int version) const;
    std::string FileUrl(int version, const std::string& path) const;

    const std::filesystem::path& data() const { return data_; }
    // The server tree, and the base address jobs fetch it from (the in-process content server unless set).
    const std::filesystem::path& root() const { return root_; }
    void ServeFrom(std::string base) { base_url_ = std::move(base); }
    const std::filesystem::path& scratch() const { return scratch_; }
    // Empties the persistent data directory.
    void ResetData() const;
    // Puts a published version of an app in the data directory as an update would have left it: its
    // listed files and its version file.
    void Install(const std::string& app, int version) const;

    // Starts a job on a fresh controller in a real-time engine on the data directory (an Android release
    // build whose main app has version wrapVersion) and runs frames at fps, or back to back when fps is
    // 0, until the job reports or maxSeconds pass.
    JobRun RunJob(int wrapVersion, int fps, const std::function<void(resident::HotUpdateAndDownload&)>& start,
                  double maxSeconds = 600) const;

private:
    std::filesystem::path base_, root_, data_, scratch_;
    std::string base_url_;
    std::unique_ptr<content_server::ContentServer> server_;
    int published_ = 0;
};

// Runs a command line (the first word found on PATH) with its standard output discarded; the exit status,
// or -1 when it could not run or ended by a signal.
int RunCommand(const std::vector<std::string>& command);

} // namespace hotupdate_bench
