// content-server: serves a directory until interrupted, printing its address first and then one access
// log line per answer on standard error.
#include "engine/io/Files.h"
#include "tools/cli/CommandLine.h"
#include "tools/content-server/ContentServer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace {

constexpr int kFailed = 1;

} // namespace

int RunProgram(int argc, char** argv) {
    CLI::App app{"Static file server for development and tests, with fault injection. Serves the files below "
                 "--root as stored and prints its address."};
    tools::AddStandardOptions(app, "content-server");
    std::string root, faults;
    content_server::ServerOptions options;
    options.port = 8080;
    bool quiet = false;
    app.add_option("--root", root, "directory to serve")->required()->check(CLI::ExistingDirectory);
    app.add_option("--port", options.port, "port to listen on; 0 takes a free one")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--bind", options.bind, "address to listen on (0.0.0.0: every interface)")->capture_default_str();
    app.add_option("--faults", faults, "JSON file of fault rules (see README.md)")->check(CLI::ExistingFile);
    app.add_flag("-q,--quiet", quiet, "no access log");
    if (auto status = tools::Parse(app, argc, argv))
        return *status;

    // Wait for the stop signal on this thread; every other thread inherits the blocked mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::mutex logMutex; // answers end on many threads
    if (!quiet)
        options.accessLog = [&logMutex](const std::string& line) {
            std::lock_guard lock(logMutex);
            std::fprintf(stderr, "%s\n", line.c_str());
        };
    // A faults file that does not parse is a usage error, like a misspelt option.
    std::vector<content_server::FaultRule> rules;
    if (!faults.empty()) {
        std::string error;
        const auto text = engine::ReadFile(faults, &error);
        try {
            if (!text)
                throw std::runtime_error("cannot read " + faults + ": " + error);
            rules = content_server::ParseFaultRules(*text, faults);
        } catch (const std::exception& e) {
            std::cerr << "content-server: " << e.what() << "\n";
            return tools::kUsageError;
        }
    }
    try {
        content_server::ContentServer server(root, options);
        for (auto& r : rules)
            server.SetFault(r.pattern, r.fault);
        std::cout << server.address() << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "content-server: " << e.what() << "\n";
        return kFailed;
    }
    return 0;
}

int main(int argc, char** argv) {
    return tools::RunMain("content-server", RunProgram, argc, argv);
}
