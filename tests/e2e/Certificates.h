#pragma once
// A certificate authority of the test's own, made with the openssl command line in a temporary directory, and
// the server certificates it issues: what a studio trusting its own authority has, and the certificates a
// client must refuse.
#include "tests/common/EngineFixture.h"

#include <filesystem>
#include <string>

namespace e2e {

struct ServerCertificate {
    std::filesystem::path certificate, key; // PEM files
};

class TestAuthority {
public:
    // Throws std::runtime_error, with openssl's output, when a step fails.
    explicit TestAuthority(const std::string& name = "Resident Test Authority");
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // The authority's certificate: the PEM bundle a client trusting it is given.
    std::filesystem::path certificate() const { return dir_.path() / "authority.pem"; }

    // A server certificate for subjectAltName (e.g. "IP:127.0.0.1", "DNS:content.example.org").
    ServerCertificate Issue(const std::string& file, const std::string& subjectAltName);

private:
    testing_support::TempDir dir_;
};

} // namespace e2e
