// A fleet of devices updating at once from the content server and from nginx (docs/nginx/content.conf), each
// on a kept-alive connection of its own that it holds, idle, once it is done, as devices between requests
// do: the server check, the version file, then every listed file as <path>?<digest>, each checked against its
// digest. A device has converged when it holds every file with its listed digest. Bounded in time: a device
// still waiting when the bound passes has not converged.
// Run: build/ci/bench/fleet_bench [devices [seconds]]   (default 200 and 60; needs nginx; not in the test run)
#include "bench/hotupdate/UpdateSite.h"
#include "engine/core/Log.h"
#include "runtime/platform/Util.h"
#include "tests/e2e/Nginx.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kVersion = 12;
constexpr int kFiles = 100;
constexpr std::size_t kFileSize = 32 << 10;

// What the fleet's devices share: the bound, the count of those that converged and when the last did, and
// the end of the run, which lets the idle ones go.
struct Fleet {
    Clock::time_point start = Clock::now(), deadline;
    std::mutex mutex;
    std::condition_variable over;
    bool released = false;
    int converged = 0;
    double lastSeconds = 0;
};

// One device on its own connection: the update, then idle on the connection until the run ends.
void Device(const std::string& host, int port, const std::string& root, Fleet& fleet) {
    httplib::Client client(host, port);
    client.set_keep_alive(true);
    const double bound = std::chrono::duration<double>(fleet.deadline - Clock::now()).count();
    client.set_connection_timeout(std::chrono::duration<double>(std::max(1.0, bound)));
    client.set_read_timeout(std::chrono::duration<double>(std::max(1.0, bound)));
    bool converged = false;
    const auto answered = [](const httplib::Result& r) { return r && r->status == 200; };
    if (answered(client.Get(root + "mainapp.txt")))
        if (auto list = client.Get(root + "mainapp.txt?ran=1"); answered(list)) {
            converged = true;
            std::istringstream lines(list->body);
            for (std::string line; converged && std::getline(lines, line);) {
                const auto bar = line.find('|');
                if (bar == std::string::npos)
                    continue;
                const std::string path = line.substr(0, bar), digest = line.substr(bar + 1);
                auto file = client.Get(root + path + "?" + digest);
                converged = answered(file) && resident::Util::md5(file->body) == digest;
            }
        }
    std::unique_lock lock(fleet.mutex);
    if (converged && Clock::now() < fleet.deadline) {
        ++fleet.converged;
        fleet.lastSeconds = std::chrono::duration<double>(Clock::now() - fleet.start).count();
    }
    fleet.over.wait_until(lock, fleet.deadline, [&] { return fleet.released; });
}

// Runs the fleet against http://host:port; answers how many converged and when the last of them did.
std::pair<int, double> RunFleet(const std::string& address, int devices, double seconds) {
    const auto hostStart = address.find("//") + 2, colon = address.rfind(':');
    const std::string host = address.substr(hostStart, colon - hostStart);
    const int port = std::stoi(address.substr(colon + 1));
    const std::string root = "/android/production/" + std::to_string(kVersion) + "/";
    Fleet fleet;
    fleet.deadline = fleet.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < devices; ++i)
        threads.emplace_back([&] { Device(host, port, root, fleet); });
    {
        std::unique_lock lock(fleet.mutex);
        fleet.over.wait_until(lock, fleet.deadline, [&] { return fleet.converged == devices; });
        fleet.released = true;
    }
    fleet.over.notify_all();
    for (auto& thread : threads)
        thread.join();
    return {fleet.converged, fleet.lastSeconds};
}

} // namespace

int main(int argc, char** argv) {
    const int devices = argc > 1 ? std::atoi(argv[1]) : 200;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    if (!e2e::Nginx::Program()) {
        std::fprintf(stderr, "fleet_bench needs nginx\n");
        return 1;
    }
    engine::Log::SetEcho(false);
    hotupdate_bench::UpdateSite site;
    site.Publish(R"({"platform": "android", "channel": "production", "mainapp": {"version": 12}})",
                 [](const fs::path& source) {
                     for (int i = 0; i < kFiles; ++i) {
                         const fs::path file = source / "mainapp" / "bundles" / ("look_" + std::to_string(i) + ".bndl");
                         fs::create_directories(file.parent_path());
                         std::ofstream(file, std::ios::binary)
                             << hotupdate_bench::MakeBytes(kFileSize, static_cast<std::uint64_t>(i));
                     }
                 });
    e2e::Nginx nginx(site.root(), "include " + std::string(RESIDENT_NGINX_CONF) + ";\n");
    const std::string contentServer = site.FileUrl(kVersion, "");
    const std::string contentAddress = contentServer.substr(0, contentServer.find("/android/"));
    std::printf("%d devices, %d files of %zu KiB each, at most %.0f s:\n", devices, kFiles, kFileSize >> 10, seconds);
    for (const auto& [name, address] :
         {std::pair<std::string, std::string>{"content-server", contentAddress}, {"nginx", nginx.address()}}) {
        const auto [converged, last] = RunFleet(address, devices, seconds);
        std::printf("  %-15s %3d of %d converged, the last after %.2f s\n", name.c_str(), converged, devices, last);
    }
    return 0;
}
