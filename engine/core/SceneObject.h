#pragma once
// Scene objects: a name, an active flag, a transform, components and children. The engine owns root objects,
// each object owns its children and components; everything else holds Ref<T> handles.
//
//   auto* hud = engine::SceneObject::Create("HUD");
//   auto* label = hud->AddComponent<MyLabel>();        // Awake, then OnEnable, at once
//   engine::SceneObject::Find("HUD")->SendMessage("Refresh");
#include "engine/core/Component.h"
#include "engine/core/Transform.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class SceneObject final : public Object {
public:
    // Creates an object in the current scene, as a root or below parent. Use Create, not the constructor.
    static SceneObject* Create(std::string name, SceneObject* parent = nullptr);
    explicit SceneObject(std::string name);

    // Finds the first active object with this name, or, for a text with "/", the object at that path (a
    // leading "/" anchors it at the roots).
    static SceneObject* Find(std::string_view nameOrPath);

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    Transform& transform() const { return *transform_; }

    template <class T, class... Args> T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        if constexpr (std::is_base_of_v<Transform, T>)
            ReplaceTransform(std::move(component));
        else
            Attach(std::move(component));
        return raw;
    }
    template <class T> T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying())
                return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying())
                found.push_back(t);
        return found;
    }
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy())
            return nullptr;
        if (auto* t = GetComponent<T>())
            return t;
        for (auto& child : children_)
            if (auto* t = child->GetComponentInChildren<T>(includeInactive))
                return t;
        return nullptr;
    }

    SceneObject* parent() const { return parent_; }
    // Moves the object below parent (null: to the roots), last among its new siblings. With
    // worldPositionStays the world position, rotation and scale are kept; otherwise the local ones.
    void SetParent(SceneObject* parent, bool worldPositionStays = true);
    std::size_t childCount() const { return children_.size(); }
    SceneObject* GetChild(std::size_t index) const {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    // The descendant at a path of child names separated by "/", inactive ones included.
    SceneObject* FindChild(std::string_view path) const;

    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(static_cast<int>(Siblings().size()) - 1); }

    // Calls every handler of that name on this object's components. No receiver is not an error.
    void SendMessage(const std::string& name, const std::any& argument = {});

    // Keeps the object's root across scene loads.
    void DontDestroyOnLoad();
    bool persistent() const;

private:
    friend class Engine;
    friend class Transform;
    void Attach(std::shared_ptr<Component> component);
    void ReplaceTransform(std::shared_ptr<Transform> transform);
    void DestroyNow() override;
    void RemoveComponent(Component* component);
    std::vector<std::shared_ptr<SceneObject>>& Siblings() const;
    // Runs Awake and enable/disable hooks below this object after its activity changed.
    void PropagateActivity();
    void CollectSubtree(std::vector<SceneObject*>& out);
    friend class Component;

    std::string name_;
    bool activeSelf_ = true;
    bool persistent_ = false; // roots only: lives in the engine's persistent root list
    SceneObject* parent_ = nullptr;
    Transform* transform_ = nullptr; // components_[0]
    std::vector<std::shared_ptr<Component>> components_;
    std::vector<std::shared_ptr<SceneObject>> children_;
};

} // namespace engine
