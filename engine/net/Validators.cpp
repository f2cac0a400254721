#include "engine/net/Validators.h"

#include "engine/io/Files.h"
#include "engine/net/WebRequest.h"

#include <sstream>

namespace engine {
namespace {

constexpr std::string_view kMagic = "validators 1";

// Header values never hold a line break, but a record must not be steered by one from a hostile server.
bool OneLine(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos;
}

} // namespace

HttpValidators HttpValidators::Of(const WebRequest& answered) {
    return {answered.GetResponseHeader("ETag"), answered.GetResponseHeader("Last-Modified")};
}

void HttpValidators::AskIfChanged(WebRequest& request) const {
    if (!etag.empty())
        request.SetRequestHeader("If-None-Match", etag);
    if (!lastModified.empty())
        request.SetRequestHeader("If-Modified-Since", lastModified);
}

std::string WithoutQuery(std::string_view address) {
    return std::string(address.substr(0, address.find_first_of("?#")));
}

std::optional<KeptValidators> ReadValidators(const std::string& file) {
    const auto text = ReadFile(file);
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    std::string magic;
    KeptValidators kept;
    if (!std::getline(in, magic) || magic != kMagic || !std::getline(in, kept.resource) ||
        !std::getline(in, kept.copyTag) || !std::getline(in, kept.validators.etag) ||
        !std::getline(in, kept.validators.lastModified))
        return std::nullopt;
    return kept;
}

bool WriteValidators(const std::string& file, const KeptValidators& kept) {
    const auto& v = kept.validators;
    if (!OneLine(kept.resource) || !OneLine(kept.copyTag) || !OneLine(v.etag) || !OneLine(v.lastModified))
        return false;
    const std::string text =
        std::string(kMagic) + "\n" + kept.resource + "\n" + kept.copyTag + "\n" + v.etag + "\n" + v.lastModified + "\n";
    // A check that found the copy current keeps what it asked with: nothing to write, or to flush.
    return ReadFile(file) == text || WriteFileAtomic(file, text, nullptr);
}

} // namespace engine
