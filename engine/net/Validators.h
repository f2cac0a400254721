#pragma once
// Conditional requests: what a server said identifies the version of a resource it sent (ETag,
// Last-Modified), kept beside the device's copy so that the next request asks only whether it changed
// (If-None-Match, If-Modified-Since); a 304 Not Modified then says the copy is current, for a few hundred
// bytes instead of the whole body.
//
//   const auto kept = engine::ReadValidators(recordFile);
//   if (kept && kept->resource == engine::WithoutQuery(url) && kept->copyTag == TagOf(copy))
//       kept->validators.AskIfChanged(request);
//   ... 304: the copy is current; 200: the new body, then
//   engine::WriteValidators(recordFile, {engine::WithoutQuery(url), TagOf(newCopy),
//   engine::HttpValidators::Of(request)});
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class WebRequest;

struct HttpValidators {
    std::string etag;         // as sent, quotes included
    std::string lastModified; // an HTTP date

    bool empty() const { return etag.empty() && lastModified.empty(); }
    // The validators of a response whose headers have arrived.
    static HttpValidators Of(const WebRequest& answered);
    // Adds If-None-Match and If-Modified-Since to a request not yet sent (only those it has).
    void AskIfChanged(WebRequest& request) const;
};

// Validators kept for a copy of a resource: they hold only for the address they came from (the query aside,
// as it may carry a cache-buster) and while the copy is still the one they came with, which copyTag names
// (a digest of its bytes, say).
struct KeptValidators {
    std::string resource; // WithoutQuery of the address
    std::string copyTag;
    HttpValidators validators;
};

// The address up to its query ("?") or fragment.
std::string WithoutQuery(std::string_view address);

// nullopt when the file is missing or is not such a record.
std::optional<KeptValidators> ReadValidators(const std::string& file);
// Written atomically, unless the file holds it already; false when it could not be.
bool WriteValidators(const std::string& file, const KeptValidators& kept);

} // namespace engine
