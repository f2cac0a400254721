/*
 * Turns JSON text into the settings of the three clients, with one Read overload per settings type
 * and FieldError carrying a problem up to the public functions, which return it as text. The
 * single-section readers go through ReadSection and build on the values the caller passes in.
 * ConfigureSdkClients starts from default settings instead, reads every section present, and hands
 * the results to the clients only once all of them have been read.
 */
#include "engine/sdk/SdkSettings.h"

#include "engine/core/JsonFields.h"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

using Json = JsonFields::Json; // ordered: adapters keep the order they are listed in

constexpr const char* kAnalytics = "analytics";
constexpr const char* kRemoteConfig = "remoteConfig";
constexpr const char* kAds = "ads";

Json Parse(std::string_view text, const std::string& what) {
    // The last argument turns parse exceptions off; a syntax error comes back as a discarded value
    // and is rethrown as FieldError, the one type the callers catch.
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded())
        throw FieldError(what + " is not JSON");
    return j;
}

void Read(const Json& j, const std::string& path, AnalyticsSettings& s) {
    // The list names the keys this object may hold, so a new setting has to be added here as well
    // as read below, or documents using it are refused as having an unknown key.
    JsonFields f(j, path, {"dependencyStatus", "dependencyDelay", "collectionEnabled"});
    if (f.Find("dependencyStatus")) {
        std::string name;
        f.Text("dependencyStatus", name);
        auto status = ParseDependencyStatus(name);
        // The dereference after this check relies on Fail leaving by exception.
        if (!status)
            f.Fail("dependencyStatus", "has no status \"" + name + "\"");
        s.dependencyStatus = *status;
    }
    f.Seconds("dependencyDelay", s.dependencyDelay);
    f.Bool("collectionEnabled", s.collectionEnabled);
}

void Read(const Json& j, const std::string& path, RemoteConfigSettings& s) {
    JsonFields f(j, path, {"source", "fetchLatency"});
    f.Text("source", s.source);
    f.Seconds("fetchLatency", s.fetchLatency);
}

// "paid" and "reward": an object, or null for none.
template <class T, class ReadInto>
void Optional(const JsonFields& f, const std::string& key, std::optional<T>& out, ReadInto read) {
    // Three cases: an absent key keeps what out has, null empties it, and an object is read on top
    // of it.
    auto* v = f.Find(key);
    if (!v)
        return;
    if (v->is_null()) {
        out.reset();
        return;
    }
    // Starting from the present value lets an object override part of it: over a paid value of
    // 5000 micros in EUR, {"valueMicros":7000} gives 7000 micros, still in EUR. With no present
    // value, the type's defaults fill the gaps.
    T value = out.value_or(T{});
    read(*v, f.Path(key), value);
    out = std::move(value);
}

void Read(const Json& j, const std::string& path, AdUnitScript& u) {
    JsonFields f(j, path,
                 {"fill", "loadError", "loadLatency", "opens", "showError", "showSeconds", "paid", "impression",
                  "click", "reward"});
    f.Bool("fill", u.fill);
    f.Text("loadError", u.loadError);
    f.Seconds("loadLatency", u.loadLatency);
    f.Bool("opens", u.opens);
    f.Text("showError", u.showError);
    f.Seconds("showSeconds", u.showSeconds);
    Optional(f, "paid", u.paid, [](const Json& v, const std::string& p, AdValue& paid) {
        JsonFields g(v, p, {"valueMicros", "currency"});
        g.Integer("valueMicros", paid.valueMicros);
        g.Text("currency", paid.currencyCode);
    });
    f.Bool("impression", u.impression);
    f.Bool("click", u.click);
    Optional(f, "reward", u.reward, [](const Json& v, const std::string& p, Reward& reward) {
        JsonFields g(v, p, {"type", "amount"});
        g.Text("type", reward.type);
        g.Number("amount", reward.amount);
    });
}

void Read(const Json& j, const std::string& path, AdsSettings& s) {
    JsonFields f(j, path, {"initLatency", "adapters", "defaultUnit", "units"});
    f.Seconds("initLatency", s.initLatency);
    if (auto* adapters = f.Find("adapters")) {
        if (!adapters->is_object())
            f.Fail("adapters", "must be an object");
        // A given list replaces the earlier adapters as a whole instead of merging with them; {}
        // therefore leaves none, while an absent key keeps them.
        s.adapters.clear();
        for (auto& [name, ready] : adapters->items()) {
            if (!ready.is_boolean())
                throw FieldError(f.Path("adapters") + "." + name + " must be true or false");
            s.adapters.emplace_back(name, ready.get<bool>() ? AdapterState::Ready : AdapterState::NotReady);
        }
    }
    // Has to be read before the units, which copy it, wherever the two keys stand in the document.
    if (auto* unit = f.Find("defaultUnit"))
        Read(*unit, f.Path("defaultUnit"), s.defaultUnit);
    if (auto* units = f.Find("units")) {
        if (!units->is_object())
            f.Fail("units", "must be an object");
        for (auto& [id, unit] : units->items()) {
            // A listed unit starts over from the default, even if s.units already had a script for
            // that id; units not listed keep theirs. With a default showSeconds of 5, a unit
            // giving just "fill" also shows for 5.
            AdUnitScript script = s.defaultUnit;
            Read(unit, f.Path("units") + "." + id, script);
            s.units[id] = std::move(script);
        }
    }
}

// Reads into a copy, so a failure leaves out as it was.
template <class Settings>
bool ReadSection(std::string_view json, const char* section, Settings& out, std::string* error) {
    try {
        Settings read = out;
        Read(Parse(json, section), section, read);
        out = std::move(read);
        return true;
    } catch (const FieldError& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

} // namespace

bool ReadAnalyticsSettings(std::string_view json, AnalyticsSettings& out, std::string* error) {
    return ReadSection(json, kAnalytics, out, error);
}

bool ReadRemoteConfigSettings(std::string_view json, RemoteConfigSettings& out, std::string* error) {
    return ReadSection(json, kRemoteConfig, out, error);
}

bool ReadAdsSettings(std::string_view json, AdsSettings& out, std::string* error) {
    return ReadSection(json, kAds, out, error);
}

bool ConfigureSdkClients(std::string_view settingsDocument, std::string* error) {
    AnalyticsSettings analytics;
    RemoteConfigSettings remoteConfig;
    AdsSettings ads;
    try {
        Json doc = Parse(settingsDocument, "the settings");
        // contains() answers false for anything but an object, so without this check a document
        // such as [] would pass as one with three missing sections and set every client to
        // defaults.
        if (!doc.is_object())
            throw FieldError("the settings must be an object");
        if (doc.contains(kAnalytics))
            Read(doc[kAnalytics], kAnalytics, analytics);
        if (doc.contains(kRemoteConfig))
            Read(doc[kRemoteConfig], kRemoteConfig, remoteConfig);
        if (doc.contains(kAds))
            Read(doc[kAds], kAds, ads);
    } catch (const FieldError& e) {
        if (error)
            *error = e.what();
        return false;
    }
    // Reached after all the reading has succeeded, so a bad "ads" section can't leave the other
    // two clients changed. A section missing from the document still configures its client, with
    // default settings. Main thread, as RemoteConfigClient requires.
    AnalyticsClient::Current().Configure(std::move(analytics));
    RemoteConfigClient::DefaultInstance().Configure(std::move(remoteConfig));
    AdsClient::Current().Configure(std::move(ads));
    return true;
}

} // namespace engine
