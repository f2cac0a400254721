#pragma once
// Object templates: JSON documents describing an object tree, its transforms and its components by
// registered type name with their settings. References inside settings name other objects by path from the
// template's root and assets by name.
//
//   {"name": "Button", "transform": {"position": [0, 1, 0]},
//    "components": [{"type": "Blinker", "period": 0.5, "target": "Lamp"}],
//    "children": [{"name": "Lamp"}]}
//
// Components are configured before they wake: the tree is built inactive, settings are applied, then the
// root takes the template's active flag, which runs Awake and OnEnable.
#include "engine/core/Math.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Component;
class SceneObject;

// A read-only view of one component's settings.
class TemplateSettings {
public:
    TemplateSettings(const nlohmann::json& json, SceneObject& root) : json_(&json), root_(&root) {}

    bool Has(std::string_view key) const;
    std::string GetString(std::string_view key, std::string fallback = {}) const;
    double GetNumber(std::string_view key, double fallback = 0) const;
    bool GetBool(std::string_view key, bool fallback = false) const;
    Vector2 GetVector2(std::string_view key, Vector2 fallback = {}) const;
    Vector3 GetVector3(std::string_view key, Vector3 fallback = {}) const;
    Color GetColor(std::string_view key, Color fallback = {}) const;
    std::vector<std::string> GetStrings(std::string_view key) const;
    // The object named by the path in this setting, searched from the template's root ("" is the root).
    SceneObject* GetObject(std::string_view key) const;
    // The whole settings object as JSON text, for components with settings of their own shape.
    std::string Text() const;

private:
    const nlohmann::json* json_;
    SceneObject* root_;
};

class ComponentRegistry {
public:
    using Factory = std::function<void(SceneObject& object, const TemplateSettings& settings)>;

    void Register(std::string type, Factory factory) { factories_[std::move(type)] = std::move(factory); }
    // Registers T; when T has Configure(const TemplateSettings&), it is called with the settings.
    template <class T> void Register(std::string type) {
        Register(std::move(type), [](auto& object, const TemplateSettings& settings) {
            auto* component = object.template AddComponent<T>();
            if constexpr (requires { component->Configure(settings); })
                component->Configure(settings);
        });
    }
    void Unregister(const std::string& type) { factories_.erase(type); }
    bool Has(std::string_view type) const { return factories_.find(type) != factories_.end(); }
    // Moves every type of other into this registry (replacing types of the same name); answers their names.
    std::vector<std::string> Adopt(ComponentRegistry&& other) {
        std::vector<std::string> names;
        for (auto& [name, factory] : other.factories_) {
            names.push_back(name);
            factories_[name] = std::move(factory);
        }
        other.factories_.clear();
        return names;
    }
    // Adds a component of the type to the object; false when the type is unknown.
    bool Create(std::string_view type, SceneObject& object, const TemplateSettings& settings) const;

private:
    std::map<std::string, Factory, std::less<>> factories_;
};

class Template {
public:
    // Parses a template document; nullopt with *error set when it is not one.
    static std::optional<Template> Parse(std::string_view json, std::string* error = nullptr);

    const std::string& name() const { return name_; }
    // Builds the tree below parent (or as a root) with the running engine's component registry.
    SceneObject* Instantiate(SceneObject* parent = nullptr) const;

    // A scene file: {"objects": [template, ...]}, every template instantiated as a root in order. Nothing
    // is built when any of them is malformed.
    static bool InstantiateScene(std::string_view json, std::string* error = nullptr);

private:
    std::shared_ptr<const nlohmann::json> doc_;
    std::string name_;
};

} // namespace engine
