/*
 * Makes a throwaway certificate authority, and server certificates signed by it, by running
 * openssl as a child command. The constructor writes the authority's key and self-signed
 * certificate into the temporary directory, and Issue reads both back to sign each request. A
 * failed step throws, so no caller gets the paths of a half-made certificate.
 */
#include "tests/e2e/Certificates.h"

#include "engine/io/Files.h"
#include "tests/common/Command.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Quotes for the shell, so a space does not split the path; the path must hold no single quote
// itself.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void Openssl(const std::string& arguments) {
    const auto run = testing_support::RunCommand("openssl " + arguments);
    if (run.status != 0)
        throw std::runtime_error("openssl " + arguments + " failed: " + run.output);
}

// Short-lived P-256 keys: quick to make, and what servers use.
constexpr const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

} // namespace

TestAuthority::TestAuthority(const std::string& name) {
    Openssl(std::string("req -x509 ") + kNewKey + " -keyout " + Quoted(dir_.path() / "authority.key") + " -out " +
            Quoted(certificate()) + " -days 2 -subj '/CN=" + name +
            "' -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'");
}

// The name to be verified goes into an extensions file applied at signing, because x509 -req does
// not by default carry extensions over from the request.
ServerCertificate TestAuthority::Issue(const std::string& file, const std::string& subjectAltName) {
    const fs::path base = dir_.path() / file;
    ServerCertificate issued{base.string() + ".pem", base.string() + ".key"};
    const fs::path request = base.string() + ".csr", extensions = base.string() + ".ext";
    if (!engine::WriteFileAtomic(extensions, "subjectAltName=" + subjectAltName +
                                                 "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"))
        throw std::runtime_error("cannot write " + extensions.string());
    Openssl(std::string("req ") + kNewKey + " -keyout " + Quoted(issued.key) + " -out " + Quoted(request) +
            " -subj '/CN=" + file + "'");
    Openssl("x509 -req -in " + Quoted(request) + " -CA " + Quoted(certificate()) + " -CAkey " +
            Quoted(dir_.path() / "authority.key") + " -CAcreateserial -out " + Quoted(issued.certificate) +
            " -days 2 -extfile " + Quoted(extensions));
    return issued;
}

} // namespace e2e
