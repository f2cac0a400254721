// content-server: serves a directory on 127.0.0.1 until interrupted, printing its address first.
#include "tools/content-server/ContentServer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    CLI::App app{"Static file server for development and tests, with fault injection. Serves the files below "
                 "--root on 127.0.0.1 as stored and prints its address."};
    std::string root, faults;
    int port = 8080;
    app.add_option("--root", root, "directory to serve")->required()->check(CLI::ExistingDirectory);
    app.add_option("--port", port, "port on 127.0.0.1; 0 takes a free one")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--faults", faults, "JSON file of fault rules (see README.md)")->check(CLI::ExistingFile);
    CLI11_PARSE(app, argc, argv);

    // Wait for the stop signal on this thread; every other thread inherits the blocked mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        std::vector<content_server::FaultRule> rules;
        if (!faults.empty()) {
            std::ifstream in(faults);
            std::stringstream text;
            text << in.rdbuf();
            rules = content_server::ParseFaultRules(text.str());
        }
        content_server::ContentServer server(root, port);
        for (auto& r : rules)
            server.SetFault(r.pattern, r.fault);
        std::cout << server.address() << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "content-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
