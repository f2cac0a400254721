#include "runtime/platform/OrderedJson.h"

#include <nlohmann/json.hpp>

namespace resident {

nlohmann::ordered_json ParseOrderedJson(std::string_view text, std::string* error) {
    using Json = nlohmann::ordered_json;
    bool tooDeep = false;
    // Values below the limit are dropped as they are read, so no deep tree is ever built.
    auto bounded = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        tooDeep = tooDeep || depth > kMaxJsonDepth;
        return !tooDeep;
    };
    try {
        Json value = Json::parse(text, bounded);
        if (!tooDeep)
            return value;
        if (error)
            *error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } catch (const Json::exception& e) {
        if (error)
            *error = e.what();
    }
    return Json(Json::value_t::discarded);
}

} // namespace resident
