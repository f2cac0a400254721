/*
 * Works out which bundles each bundle needs and keeps the answer as records that can be written to
 * JSON and read back. Build computes the full lists from the direct ones, while Parse takes both
 * lists from the text as they stand. Both return a manifest only when the whole input passes, and
 * the queries then look records up by name.
 */
#include "engine/bundle/AssetBundleManifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace engine {
namespace {

using json = nlohmann::json;

std::shared_ptr<AssetBundleManifest> Fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return nullptr;
}

// Appends to out as it goes, so a failure can leave some names behind; Parse drops the whole
// record then. An empty array is valid, a missing key is not.
bool ReadNames(const json& record, const char* key, std::vector<std::string>& out) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_array())
        return false;
    for (auto& n : *it) {
        if (!n.is_string())
            return false;
        out.push_back(n.get<std::string>());
    }
    return true;
}

} // namespace

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Build(const DirectDependencies& bundles, std::string* error) {
    // The views and pointers refer into bundles, which outlives this map, so no names or lists are
    // copied.
    std::map<std::string_view, const std::vector<std::string>*> direct;
    for (auto& [name, deps] : bundles)
        if (!direct.emplace(name, &deps).second)
            return Fail(error, "bundle " + name + " is listed twice");
    // This check comes before the walk because direct.at below would throw for an unlisted name.
    for (auto& [name, deps] : bundles)
        for (auto& d : deps)
            if (!direct.count(d))
                return Fail(error, "bundle " + name + " depends on " + d + ", which is not listed");

    // Depth first, dependencies before dependents; "entered" marks the path being walked, to find cycles.
    std::vector<Record> records;
    // Each bundle gets a fresh walk. If page needs a and b, and both need comm, the walk for page
    // yields comm, a, b: comm is finished under a and skipped under b. The bundle itself is not in
    // its own list.
    for (auto& [name, deps] : bundles) {
        Record record{name, deps, {}};
        std::set<std::string_view> done, entered;
        std::string cycle;
        std::function<void(std::string_view)> visit = [&](std::string_view bundle) {
            for (auto& d : *direct.at(bundle)) {
                if (!cycle.empty() || done.count(d))
                    continue;
                // Finished bundles were skipped above, so a name already entered here is still on
                // the current path, which means a cycle.
                if (!entered.insert(d).second) {
                    cycle = d;
                    return;
                }
                visit(d);
                done.insert(d);
                record.all.push_back(d);
            }
        };
        // Entering the root first catches paths that lead back to it: with a needing b and b
        // needing a, the walk from a reports a cycle through a.
        entered.insert(name);
        visit(name);
        if (!cycle.empty())
            return Fail(error, "the dependencies of " + name + " form a cycle through " + cycle);
        records.push_back(std::move(record));
    }
    return std::shared_ptr<AssetBundleManifest>(new AssetBundleManifest(std::move(records)));
}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view text, std::string* error) {
    json doc = json::parse(text, nullptr, false);
    // find runs only on an object; other input gets end() and is refused by the next test.
    auto list = doc.is_object() ? doc.find("bundles") : doc.end();
    if (doc.is_discarded() || !doc.is_object() || list == doc.end() || !list->is_array())
        return Fail(error, "a manifest is a JSON object with a \"bundles\" array");
    std::vector<Record> records;
    std::set<std::string> names;
    for (auto& r : *list) {
        Record record;
        auto name = r.is_object() ? r.find("name") : r.end();
        // The tests run left to right, so name is only dereferenced once it is known to exist.
        if (!r.is_object() || name == r.end() || !name->is_string() || !ReadNames(r, "dependencies", record.direct) ||
            !ReadNames(r, "allDependencies", record.all))
            return Fail(error, "every manifest record needs \"name\", \"dependencies\" and \"allDependencies\"");
        record.bundle = name->get<std::string>();
        if (!names.insert(record.bundle).second)
            return Fail(error, "bundle " + record.bundle + " is listed twice");
        records.push_back(std::move(record));
    }
    return std::shared_ptr<AssetBundleManifest>(new AssetBundleManifest(std::move(records)));
}

std::string AssetBundleManifest::ToJson() const {
    // An explicit array makes an empty manifest write "bundles":[]; a default json value would be
    // null, which Parse refuses.
    json list = json::array();
    for (auto& r : records_)
        list.push_back({{"name", r.bundle}, {"dependencies", r.direct}, {"allDependencies", r.all}});
    return json{{"bundles", std::move(list)}}.dump();
}

// The pointer leads into records_ and holds until Release clears them; after that every lookup
// finds nothing.
const AssetBundleManifest::Record* AssetBundleManifest::Find(std::string_view bundle) const {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.bundle == bundle; });
    return it == records_.end() ? nullptr : &*it;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> names;
    for (auto& r : records_)
        names.push_back(r.bundle);
    return names;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
    auto* r = Find(bundle);
    return r ? r->direct : std::vector<std::string>{};
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    auto* r = Find(bundle);
    return r ? r->all : std::vector<std::string>{};
}

} // namespace engine
