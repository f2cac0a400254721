/*
 * Turns JSON descriptions into scene objects in stages: check the document, build the bare object
 * tree, then add the components. Parse and InstantiateScene run Validate first, and the later
 * stages index and convert JSON on the strength of that check. Instantiate lets BuildObjects
 * create the objects and record which description each came from, then hands every component entry
 * to the registry wrapped in a TemplateSettings. The value getters of that view treat a wrongly
 * typed setting like a missing one.
 */
#include "engine/core/Template.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

using json = nlohmann::json;

// Answers null for a missing key and also when j is not an object, so callers can look into
// unchecked values. A key whose value is JSON null still counts as present. The pointer leads into
// j and is valid only as long as j is.
const json* Member(const json& j, std::string_view key) {
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Each element falls back on its own, so a short or partly non-numeric array still gives a vector:
// [5] read with fallback (1, 1, 1) becomes (5, 1, 1).
float At(const json& a, std::size_t i, float fallback) {
    return i < a.size() && a[i].is_number() ? a[i].get<float>() : fallback;
}

// Checks the shape of one object description and its children, so that instantiation cannot fail halfway.
bool Validate(const json& j, std::string& error) {
    // The comma operator stores the message and then yields false, so the first problem found ends
    // the check.
    if (!j.is_object())
        return error = "an object description must be a JSON object", false;
    if (auto* n = Member(j, "name"); n && !n->is_string())
        return error = "\"name\" must be a string", false;
    if (auto* a = Member(j, "active"); a && !a->is_boolean())
        return error = "\"active\" must be true or false", false;
    if (auto* cs = Member(j, "components")) {
        if (!cs->is_array())
            return error = "\"components\" must be an array", false;
        for (auto& c : *cs) {
            auto* type = Member(c, "type");
            if (!type || !type->is_string())
                return error = "every component needs a string \"type\"", false;
        }
    }
    if (auto* ch = Member(j, "children")) {
        if (!ch->is_array())
            return error = "\"children\" must be an array", false;
        for (auto& c : *ch)
            if (!Validate(c, error))
                return false;
    }
    // The transform is not checked, because ToVector3 reads malformed parts of it as defaults.
    return true;
}

Vector3 ToVector3(const json* a, Vector3 fallback) {
    if (!a || !a->is_array())
        return fallback;
    return {At(*a, 0, fallback.x), At(*a, 1, fallback.y), At(*a, 2, fallback.z)};
}

SceneObject* BuildObjects(const json& j, SceneObject* parent, std::vector<std::pair<const json*, SceneObject*>>& made) {
    auto* name = Member(j, "name");
    SceneObject* object = SceneObject::Create(name ? name->get<std::string>() : "Object", parent);
    if (auto* t = Member(j, "transform")) {
        Transform& tr = object->transform();
        tr.SetLocalPosition(ToVector3(Member(*t, "position"), {}));
        tr.SetLocalScale(ToVector3(Member(*t, "scale"), {1, 1, 1}));
        Vector3 e = ToVector3(Member(*t, "rotation"), {});
        tr.SetLocalRotation(Quaternion::Euler(e.x, e.y, e.z));
    }
    // Parents are recorded before their children. The stored pointers lead into j, so the document
    // must outlive made.
    made.emplace_back(&j, object);
    if (auto* ch = Member(j, "children"))
        for (auto& c : *ch) {
            SceneObject* child = BuildObjects(c, object, made);
            // Only children get their flag here; the root's own is left to Instantiate, which
            // keeps the tree inactive until the components are in.
            if (auto* a = Member(c, "active"))
                child->SetActive(a->get<bool>());
        }
    return object;
}

} // namespace

bool TemplateSettings::Has(std::string_view key) const {
    return Member(*json_, key) != nullptr;
}

std::string TemplateSettings::GetString(std::string_view key, std::string fallback) const {
    auto* v = Member(*json_, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

double TemplateSettings::GetNumber(std::string_view key, double fallback) const {
    auto* v = Member(*json_, key);
    // A number written as text, such as "0.5" in quotes, is a string and gives the fallback.
    return v && v->is_number() ? v->get<double>() : fallback;
}

bool TemplateSettings::GetBool(std::string_view key, bool fallback) const {
    auto* v = Member(*json_, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

Vector2 TemplateSettings::GetVector2(std::string_view key, Vector2 fallback) const {
    auto* v = Member(*json_, key);
    if (!v || !v->is_array())
        return fallback;
    return {At(*v, 0, fallback.x), At(*v, 1, fallback.y)};
}

Vector3 TemplateSettings::GetVector3(std::string_view key, Vector3 fallback) const {
    return ToVector3(Member(*json_, key), fallback);
}

Color TemplateSettings::GetColor(std::string_view key, Color fallback) const {
    auto* v = Member(*json_, key);
    if (!v || !v->is_array())
        return fallback;
    // An array of three numbers leaves alpha at the fallback's value.
    return {At(*v, 0, fallback.r), At(*v, 1, fallback.g), At(*v, 2, fallback.b), At(*v, 3, fallback.a)};
}

std::vector<std::string> TemplateSettings::GetStrings(std::string_view key) const {
    std::vector<std::string> out;
    if (auto* v = Member(*json_, key); v && v->is_array())
        for (auto& s : *v)
            if (s.is_string())
                out.push_back(s.get<std::string>());
    return out;
}

SceneObject* TemplateSettings::GetObject(std::string_view key) const {
    auto* v = Member(*json_, key);
    if (!v || !v->is_string())
        return nullptr;
    const auto& path = v->get_ref<const std::string&>();
    return path.empty() ? root_ : root_->FindChild(path);
}

std::string TemplateSettings::Text() const {
    return json_->dump();
}

bool ComponentRegistry::Create(std::string_view type, SceneObject& object, const TemplateSettings& settings) const {
    auto it = factories_.find(type);
    if (it == factories_.end())
        return false;
    it->second(object, settings);
    return true;
}

std::optional<Template> Template::Parse(std::string_view text, std::string* error) {
    std::string problem;
    // With exceptions turned off, a syntax error comes back as a discarded value.
    auto doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        problem = "not valid JSON";
    else
        Validate(doc, problem);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    Template t;
    // Must be read before doc is moved from below. value() would throw on a non-object or a
    // non-string name, which Validate has ruled out.
    t.name_ = doc.value("name", "Object");
    t.doc_ = std::make_shared<const json>(std::move(doc));
    return t;
}

bool Template::InstantiateScene(std::string_view text, std::string* error) {
    std::string problem;
    auto doc = json::parse(text, nullptr, false);
    const json* objects = doc.is_discarded() ? nullptr : Member(doc, "objects");
    if (!objects || !objects->is_array())
        problem = "a scene file is a JSON object with an \"objects\" array";
    // Every template is collected before the first is instantiated, so a malformed third entry
    // leaves the first two unbuilt as well.
    std::vector<Template> templates;
    if (problem.empty())
        for (auto& o : *objects) {
            if (!Validate(o, problem))
                break;
            Template t;
            t.name_ = o.value("name", "Object");
            t.doc_ = std::make_shared<const json>(o);
            templates.push_back(std::move(t));
        }
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    for (auto& t : templates)
        t.Instantiate();
    return true;
}

SceneObject* Template::Instantiate(SceneObject* parent) const {
    const json& doc = *doc_;
    std::vector<std::pair<const json*, SceneObject*>> made;
    SceneObject* root = BuildObjects(doc, parent, made);
    root->SetActive(false); // components wake after their settings are in place
    const auto& registry = Engine::Current().Components();
    // Runs only once the whole tree exists, so a setting can refer by path to an object described
    // later in the document.
    for (auto& [desc, object] : made) {
        auto* components = Member(*desc, "components");
        if (!components)
            continue;
        for (auto& c : *components) {
            // Indexing a const JSON object requires the key to exist; Validate guarantees a string
            // here.
            const auto& type = c["type"].get_ref<const std::string&>();
            if (!registry.Create(type, *object, TemplateSettings(c, *root)))
                Log::Error("Template " + name_ + ": unknown component type " + type + " on " + object->name());
        }
    }
    root->SetActive(doc.value("active", true));
    return root;
}

} // namespace engine
