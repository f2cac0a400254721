/*
 * Turns a JSON array into fault rules and decides by glob whether a rule's pattern covers a
 * request path. Each array item is read pattern first, so that later errors can name the rule; its
 * other keys then overwrite the defaults of a fresh Fault. The first bad item ends the whole parse
 * with an exception. Rules come back in file order, which counts because the first matching rule
 * applies.
 */
#include "tools/content-server/Fault.h"

#include "engine/core/JsonFields.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace content_server {
namespace {

// Leaves out untouched for an unknown name and returns false, so the caller can fail with the list
// of accepted names. The comparison is case-sensitive.
bool GarbageNamed(const std::string& name, Garbage& out) {
    const std::pair<const char*, Garbage> names[] = {{"random", Garbage::RandomBytes},
                                                     {"hugeLine", Garbage::HugeLine},
                                                     {"noNewline", Garbage::NoNewline},
                                                     {"nul", Garbage::NulBytes}};
    for (const auto& [text, garbage] : names)
        if (name == text)
            return out = garbage, true;
    return false;
}

// A count of bytes: a whole number, 0 or more.
template <class Field> void Bytes(const engine::JsonFields& fields, std::string_view key, Field& out) {
    // An absent key keeps the field's default. For stallAfter that differs from an explicit 0:
    // unset means no stall, 0 means a stall before the first body byte.
    if (!fields.Find(key))
        return;
    // Read as a signed number so that -5 is caught below instead of wrapping to a huge count in
    // the cast.
    std::int64_t n = -1;
    fields.Integer(key, n);
    if (n < 0)
        fields.Fail(key, "must be 0 or more bytes");
    out = static_cast<std::uint64_t>(n);
}

} // namespace

bool PathMatches(std::string_view pattern, std::string_view path) {
    // Iterative glob matching with one backtrack point for the last "*".
    std::size_t p = 0, s = 0, star = std::string_view::npos, resume = 0;
    while (s < path.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == path[s])) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = s;
        } else if (star != std::string_view::npos) {
            // Let the last star swallow one more character and retry what follows it. With "*.zip"
            // on "a.zip.zip" the first ".zip" matches too early, so the scan restarts further
            // along until the final ".zip" reaches the end.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<FaultRule> ParseFaultRules(std::string_view text, std::string_view what) {
    using Json = engine::JsonFields::Json;
    const Json doc = engine::JsonFields::Parse(text, what);
    if (!doc.is_array())
        throw std::runtime_error(std::string(what) + ": fault rules must be a JSON array of objects");
    std::vector<FaultRule> rules;
    for (const auto& item : doc) {
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string())
            throw std::runtime_error(std::string(what) + ": every fault rule needs a \"path\" pattern: " + item.dump());
        FaultRule rule{item["path"].get<std::string>(), {}};
        Fault& f = rule.fault;
        std::string garbage;
        try {
            engine::JsonFields fields(item, "",
                                      {"path", "status", "delay", "stallAfter", "truncateAfter", "lyingLength",
                                       "resetAfter", "chunked", "bytesPerSecond", "endless", "contentLength",
                                       "slowHeaders", "location", "contentEncoding", "garbage", "garbageSize"});
            fields.Integer("status", f.status);
            fields.Seconds("delay", f.delaySeconds);
            Bytes(fields, "stallAfter", f.stallAfter);
            Bytes(fields, "truncateAfter", f.truncateAfter);
            fields.Bool("lyingLength", f.lyingLength);
            Bytes(fields, "resetAfter", f.resetAfter);
            fields.Bool("chunked", f.chunked);
            Bytes(fields, "bytesPerSecond", f.bytesPerSecond);
            fields.Bool("endless", f.endless);
            Bytes(fields, "contentLength", f.contentLength);
            fields.Seconds("slowHeaders", f.slowHeaders);
            fields.Text("location", f.location);
            fields.Text("contentEncoding", f.contentEncoding);
            fields.Text("garbage", garbage);
            // An empty string counts as not given and keeps Garbage::None.
            if (!garbage.empty() && !GarbageNamed(garbage, f.garbage))
                fields.Fail("garbage", "must be one of random, hugeLine, noNewline, nul");
            Bytes(fields, "garbageSize", f.garbageSize);
        } catch (const engine::FieldError& e) {
            throw std::runtime_error(std::string(what) + ": fault rule for " + rule.pattern + ": " + e.what());
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

} // namespace content_server
