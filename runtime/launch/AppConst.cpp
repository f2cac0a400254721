/*
 * Reads the launch configuration from JSON text and keeps it in one static Config. SetConfig fills
 * a fresh Config through the Read overloads, chosen by each field's type, then replaces the static
 * one as a whole and logs a summary. Text that is not a JSON object changes nothing.
 */
#include "runtime/launch/AppConst.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace resident {
namespace {

using json = nlohmann::json;

// Each reader fills the field only when the key is present with the expected JSON type; anything else
// leaves the empty value, as for an absent key.
void Read(const json& j, const char* key, bool& out) {
    if (auto it = j.find(key); it != j.end() && it->is_boolean()) out = it->get<bool>();
}

// The unsigned case comes first because 18446744073709551615 read as int64_t would turn into -1
// and pass the range test. 3000000000 is refused as above 2147483647, and 30.0 because it is not
// stored as an integer.
bool FitsInt32(const json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()};
    if (!v.is_number_integer()) return false;
    auto n = v.get<int64_t>();
    return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
}

void Read(const json& j, const char* key, int32_t& out) {
    if (auto it = j.find(key); it != j.end() && FitsInt32(*it)) out = it->get<int32_t>();
}

void Read(const json& j, const char* key, std::string& out) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
}

void Read(const json& j, const char* key, std::vector<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return;
    // All or nothing: a single element of another type leaves the whole list at its default.
    for (auto& e : *it)
        if (!e.is_string()) return;
    out = it->get<std::vector<std::string>>();
}

void Read(const json& j, const char* key, std::vector<int32_t>& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return;
    for (auto& e : *it)
        if (!FitsInt32(e)) return;
    out = it->get<std::vector<int32_t>>();
}

} // namespace

AppConst::Config AppConst::_config{};

std::string AppConst::Config::PrintLine() const {
    return "wrapVersion:" + std::to_string(wrapVersion) + "     resVersion:" + std::to_string(resVersion) +
           "     timeOut:" + std::to_string(timeOut) + "     eventLevel:" + std::to_string(eventLevel) +
           "   testLocalUrl:" + (testLocalUrl ? "True" : "False") + "  iosLocalPro:" + iosLocalPro +
           "  androidLocalPro:" + androidLocalPro;
}

void AppConst::Config::Print() const { engine::Log::Info(PrintLine()); }

void AppConst::SetConfig(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // either, so one test covers both cases.
    json j = json::parse(text, nullptr, false);
    if (!j.is_object()) {
        engine::Log::Error("AppConst: config.json is not a JSON object; the launch configuration stays as it was");
        return;
    }
    // Starting from a new Config means that a key missing from this text falls back to its
    // default, not to the value of an earlier call.
    Config c;
    Read(j, "DebugMode", c.DebugMode);
    Read(j, "UpdateMode", c.UpdateMode);
    Read(j, "wrapVersion", c.wrapVersion);
    Read(j, "resVersion", c.resVersion);
    Read(j, "timeOut", c.timeOut);
    Read(j, "eventLevel", c.eventLevel);
    Read(j, "testLocalUrl", c.testLocalUrl);
    Read(j, "iosLocalPro", c.iosLocalPro);
    Read(j, "androidLocalPro", c.androidLocalPro);
    Read(j, "subappName", c.subappName);
    Read(j, "subappVersion", c.subappVersion);
    _config = std::move(c);
    _config.Print();
}

} // namespace resident
