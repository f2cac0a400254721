/*
 * Turns the text of a services configuration into a ServicesConfig, compares two such results, and
 * supplies the built-in ads section that parsing starts from. ParseServicesConfig hands each
 * section to a reader, which copies the members of a JSON object into a record. A badly typed
 * member costs a warning, while a wrong structure throws Malformed, which ends the parse without a
 * result. No state is kept between calls.
 */
#include "runtime/services/ServicesConfig.h"

#include "engine/core/JsonFields.h"
#include "runtime/services/ServicesSettings.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <tuple>

namespace resident {
namespace {

using Fields = engine::JsonFields;
using Json = Fields::Json;

// Carries the reason for a refusal out of the nested readers to ParseServicesConfig, which turns
// it into the error text and an empty result.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Warnings = std::vector<std::string>;

// The members of one JSON object: a member of the wrong type keeps the field's default, with a warning naming
// it. A value that is no object makes the text no configuration.
Fields Entry(const Json& value, std::string path, Warnings& warnings) {
    // Checked before path is moved away below, since the message still needs it.
    if (!value.is_object())
        throw Malformed(path + " is not an object");
    return Fields::Lenient(value, std::move(path), &warnings);
}

// Starts from a copy of builtIn, so a wrongly typed member keeps the built-in value instead of
// becoming empty or zero.
RemoteStruct ReadRemote(const Fields& r, const RemoteStruct& builtIn) {
    RemoteStruct s = builtIn;
    r.Text("KORVA_APP_ID", s.KORVA_APP_ID);
    r.Text("APP_IDS", s.APP_IDS);
    r.Text("MOPUB_AD_UNIT_ID", s.MOPUB_AD_UNIT_ID);
    r.Text("VANTO_GAME_ID", s.VANTO_GAME_ID);
    r.Text("PHONE_BANNER_IDS", s.PHONE_BANNER_IDS);
    r.Text("PHONE_REWARDED_IDS", s.PHONE_REWARDED_IDS);
    r.Text("PHONE_INTERSTITIAL_CROSS_IDS", s.PHONE_INTERSTITIAL_CROSS_IDS);
    r.Text("PAD_REWARDED_IDS", s.PAD_REWARDED_IDS);
    r.Text("PAD_INTERSTITIAL_CROSS_IDS", s.PAD_INTERSTITIAL_CROSS_IDS);
    r.Text("PAD_BANNER_IDS", s.PAD_BANNER_IDS);
    r.Integer("BANNER_TIMER", s.BANNER_TIMER);
    r.Integer("INTERSTITIAL_REWARDED_TIMER", s.INTERSTITIAL_REWARDED_TIMER);
    return s;
}

MoregameStruct ReadMoregame(const Fields& r) {
    MoregameStruct m;
    r.Text("app_type", m.app_type);
    r.Text("store_id", m.store_id);
    r.Text("pt", m.pt);
    r.Text("bundle_app_install_num", m.bundle_app_install_num);
    r.Text("icon_name", m.icon_name);
    r.Text("deeplink", m.deeplink);
    r.Text("icon", m.icon);
    return m;
}

// Leaves leftFrequency alone: it is no part of the text, and SDKManager::InitData fills it from
// frequency or from the preferences.
VitialStruct ReadVitial(const Fields& r) {
    VitialStruct v;
    r.Text("video_click_url", v.video_click_url);
    r.Text("image_click_url", v.image_click_url);
    r.Text("store_id", v.store_id);
    r.Text("format", v.format);
    r.Text("icon_download_url", v.icon_download_url);
    r.Text("gif_download_url", v.gif_download_url);
    r.Integer("rank", v.rank);
    r.Text("gif_click_url", v.gif_click_url);
    r.Integer("frequency", v.frequency);
    r.Text("image_download_url", v.image_download_url);
    r.Text("type", v.type);
    r.Text("deeplink", v.deeplink);
    r.Text("video_download_url", v.video_download_url);
    r.Text("pre_order", v.pre_order);
    r.Text("app_name", v.app_name);
    return v;
}

// Whether a missing section counts as one without entries, or makes the text no configuration.
enum class Section { Required, Optional };

// The "apps" entries of a section.
template <class T>
std::vector<T> ReadApps(const Json& doc, const char* section, Section presence, T (*read)(const Fields&),
                        Warnings& warnings) {
    auto it = doc.find(section);
    if (it == doc.end()) {
        if (presence == Section::Optional)
            return {};
        throw Malformed(std::string("the section ") + section + " is missing");
    }
    // A section that is present must be an object, even an optional one.
    const Fields r = Entry(*it, section, warnings);
    std::vector<T> out;
    auto* apps = r.Find("apps");
    // A section object without "apps" gives an empty list, for a required section too; Required
    // asks for the section itself.
    if (!apps)
        return out;
    if (!apps->is_array())
        throw Malformed(r.Path("apps") + " is not an array");
    // Keeps the order of the file, which matters because the daily allowances are stored by index.
    // One entry that is no object refuses the whole text.
    for (std::size_t i = 0; i < apps->size(); ++i)
        out.push_back(read(Entry((*apps)[i], r.Path("apps") + "[" + std::to_string(i) + "]", warnings)));
    return out;
}

// Ties references instead of copying, so the record must outlive the comparison. A field left out
// of the tie has no say in ConfigChanged.
auto RemoteKeys(const RemoteStruct& r) {
    return std::tie(r.KORVA_APP_ID, r.APP_IDS, r.PHONE_BANNER_IDS, r.PHONE_REWARDED_IDS, r.PHONE_INTERSTITIAL_CROSS_IDS,
                    r.PAD_REWARDED_IDS, r.PAD_INTERSTITIAL_CROSS_IDS, r.PAD_BANNER_IDS, r.BANNER_TIMER,
                    r.INTERSTITIAL_REWARDED_TIMER);
}

auto MoregameKeys(const MoregameStruct& m) {
    return std::tie(m.app_type, m.store_id, m.pt, m.bundle_app_install_num, m.icon_name, m.deeplink, m.icon);
}

auto VitialKeys(const VitialStruct& v) {
    return std::tie(v.video_click_url, v.image_click_url, v.store_id, v.format, v.icon_download_url, v.gif_download_url,
                    v.rank, v.gif_click_url, v.frequency, v.image_download_url, v.type, v.deeplink,
                    v.video_download_url, v.pre_order, v.app_name);
}

// Compares position by position, so swapping two entries counts as a change. InitData then resets
// the allowances, which are stored by index and would otherwise pass to the wrong entry.
template <class T, class Keys> bool SameEntries(const std::vector<T>& a, const std::vector<T>& b, Keys keys) {
    // Must come first: the loop indexes b with the size of a.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (keys(a[i]) != keys(b[i]))
            return false;
    return true;
}

} // namespace

RemoteStruct RemoteStruct::BuiltIn(const ServicesSettings& settings) {
    RemoteStruct s;
    s.KORVA_APP_ID = settings.adAppId;
    std::string units;
    // Builds a comma-separated list without a leading comma: units "a" and "b" give
    // "KORVA-a,KORVA-b", and no units give "".
    for (auto& unit : settings.interstitialUnits)
        units += (units.empty() ? "" : ",") + ("KORVA-" + unit);
    s.PHONE_INTERSTITIAL_CROSS_IDS = units;
    s.PAD_INTERSTITIAL_CROSS_IDS = units;
    return s;
}

std::optional<ServicesConfig> ParseServicesConfig(std::string_view text, const RemoteStruct& builtIn,
                                                  std::string* error, std::vector<std::string>* warnings) {
    // With exceptions turned off, the parser answers bad text with a discarded value, which is
    // tested below.
    const Json doc = Json::parse(text, nullptr, false);
    // Collected locally and handed over on success, so a refused text leaves the caller's warnings
    // untouched.
    Warnings seen;
    try {
        if (doc.is_discarded())
            throw Malformed("not JSON");
        if (!doc.is_object())
            throw Malformed("not a JSON object");
        auto remote = doc.find("remote_config");
        if (remote == doc.end())
            throw Malformed("the section remote_config is missing");
        ServicesConfig config;
        config.remote_config = ReadRemote(Entry(*remote, "remote_config", seen), builtIn);
        config.more_games = ReadApps(doc, "more_games", Section::Optional, &ReadMoregame, seen);
        // A file without its ads or house-ad sections is not one the configuration server publishes (a
        // wrong or cut-down file): applying it would empty the house ads and reset their allowances, so the
        // copy in use stays.
        config.vitial_phone = ReadApps(doc, "vitial_phone", Section::Required, &ReadVitial, seen);
        // Both device classes are read on every device, so a malformed tablet section refuses the
        // text on a phone as well.
        config.vitial_tablet = ReadApps(doc, "vitial_tablet", Section::Required, &ReadVitial, seen);
        if (warnings)
            *warnings = std::move(seen);
        return config;
    } catch (const Malformed& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

// The house ads are compared for the given device class alone, so an edit to the other class's
// list does not reset this device's allowances.
bool ConfigChanged(const ServicesConfig& a, const ServicesConfig& b, bool tablet) {
    return RemoteKeys(a.remote_config) != RemoteKeys(b.remote_config) ||
           !SameEntries(a.more_games, b.more_games, MoregameKeys) ||
           !SameEntries(a.vitial(tablet), b.vitial(tablet), VitialKeys);
}

// Cuts at the first dot: "cat.v2.png" with rank 3 gives "cat-rank3". A name without a dot is kept
// whole.
std::string VitialEventId(const std::string& fileName, int32_t rank) {
    return fileName.substr(0, fileName.find('.')) + "-rank" + std::to_string(rank);
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", "a," gives "a" and "", and an empty list gives
// one empty entry, so the result has at least one element.
std::vector<std::string> SplitEntries(const std::string& list) {
    std::vector<std::string> entries;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        // Without a further comma the count is huge, and substr stops at the end of the text.
        entries.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos)
            return entries;
        start = comma + 1;
    }
}

} // namespace resident
