#pragma once
// What reached the analytics client: the events file it writes, one JSON object a line, read back in order.
#include "engine/sdk/AnalyticsClient.h"
#include "tests/common/ContentSite.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// One event as the client recorded it: the name and the parameters, "key=value" in order.
struct SentEvent {
    std::string name;
    std::vector<std::string> params;
    friend bool operator==(const SentEvent&, const SentEvent&) = default;
};

inline void PrintTo(const SentEvent& e, std::ostream* out) {
    *out << e.name << "{";
    for (auto& p : e.params)
        *out << p << ";";
    *out << "}";
}

// The events the running engine's analytics client has written so far.
inline std::vector<SentEvent> SentEvents() {
    std::istringstream in(ReadFile(engine::AnalyticsClient::Current().eventsFilePath()));
    std::vector<SentEvent> events;
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::ordered_json::parse(line);
        SentEvent e{j["name"].get<std::string>(), {}};
        for (auto& [k, v] : j["params"].items())
            e.params.push_back(k + "=" + v.get<std::string>());
        events.push_back(std::move(e));
    }
    return events;
}

} // namespace testing_support
