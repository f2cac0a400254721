#include "tools/content-server/Fault.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace content_server {
namespace {

Garbage GarbageNamed(const std::string& name) {
    if (name == "random")
        return Garbage::RandomBytes;
    if (name == "hugeLine")
        return Garbage::HugeLine;
    if (name == "noNewline")
        return Garbage::NoNewline;
    if (name == "nul")
        return Garbage::NulBytes;
    throw std::runtime_error("not one of random, hugeLine, noNewline, nul");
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

std::vector<FaultRule> ParseFaultRules(std::string_view text) {
    using nlohmann::json;
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array())
        throw std::runtime_error("fault rules must be a JSON array of objects");
    std::vector<FaultRule> rules;
    for (const auto& item : doc) {
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string())
            throw std::runtime_error("every fault rule needs a \"path\" pattern: " + item.dump());
        FaultRule rule{item["path"].get<std::string>(), {}};
        Fault& f = rule.fault;
        for (const auto& [key, value] : item.items()) {
            try {
                if (key == "path")
                    continue;
                if (key == "status")
                    f.status = value.get<int>();
                else if (key == "delay")
                    f.delaySeconds = value.get<double>();
                else if (key == "stallAfter")
                    f.stallAfter = value.get<std::uint64_t>();
                else if (key == "truncateAfter")
                    f.truncateAfter = value.get<std::uint64_t>();
                else if (key == "lyingLength")
                    f.lyingLength = value.get<bool>();
                else if (key == "resetAfter")
                    f.resetAfter = value.get<std::uint64_t>();
                else if (key == "chunked")
                    f.chunked = value.get<bool>();
                else if (key == "bytesPerSecond")
                    f.bytesPerSecond = value.get<std::uint64_t>();
                else if (key == "endless")
                    f.endless = value.get<bool>();
                else if (key == "contentLength")
                    f.contentLength = value.get<std::uint64_t>();
                else if (key == "slowHeaders")
                    f.slowHeaders = value.get<double>();
                else if (key == "location")
                    f.location = value.get<std::string>();
                else if (key == "contentEncoding")
                    f.contentEncoding = value.get<std::string>();
                else if (key == "garbage")
                    f.garbage = GarbageNamed(value.get<std::string>());
                else if (key == "garbageSize")
                    f.garbageSize = value.get<std::uint64_t>();
                else
                    throw std::runtime_error("unknown key");
            } catch (const std::exception& e) {
                throw std::runtime_error("fault rule for " + rule.pattern + ": \"" + key + "\": " + e.what());
            }
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

} // namespace content_server
