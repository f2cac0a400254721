#include "runtime/config/AppConst.h"

#include "engine/core/JsonFields.h"
#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

namespace resident {

AppConst::Config AppConst::_config{};

std::string AppConst::Config::PrintLine() const {
    return "wrapVersion:" + std::to_string(wrapVersion) + "     resVersion:" + std::to_string(resVersion) +
           "     timeOut:" + std::to_string(timeOut) + "     eventLevel:" + std::to_string(eventLevel) +
           "   testLocalUrl:" + (testLocalUrl ? "True" : "False") + "  iosLocalPro:" + iosLocalPro +
           "  androidLocalPro:" + androidLocalPro;
}

void AppConst::Config::Print() const {
    engine::Log::Info(PrintLine());
}

void AppConst::SetConfig(std::string_view text) {
    auto j = engine::JsonFields::Json::parse(text, nullptr, false);
    if (!j.is_object()) {
        engine::Log::Error("AppConst: config.json is not a JSON object; the launch configuration stays as it was");
        return;
    }
    // A key present with another type (or a number out of range) leaves the empty value, as an absent key.
    const auto f = engine::JsonFields::Lenient(j);
    Config c;
    f.Bool("DebugMode", c.DebugMode);
    f.Bool("UpdateMode", c.UpdateMode);
    f.Integer("wrapVersion", c.wrapVersion);
    f.Integer("resVersion", c.resVersion);
    f.Integer("timeOut", c.timeOut);
    f.Integer("eventLevel", c.eventLevel);
    f.Bool("testLocalUrl", c.testLocalUrl);
    f.Text("iosLocalPro", c.iosLocalPro);
    f.Text("androidLocalPro", c.androidLocalPro);
    f.Texts("subappName", c.subappName);
    f.Integers("subappVersion", c.subappVersion);
    _config = std::move(c);
    _config.Print();
}

} // namespace resident
