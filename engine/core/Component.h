#pragma once
// Components live on scene objects. Behaviours are components with an enabled switch, the per-frame hooks
// and a routine scope.
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

#include <any>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class Gui;
class SceneObject;
class Transform;

class Component : public Object {
public:
    SceneObject& gameObject() const { return *owner_; }
    Transform& transform() const;

    // Named message handlers, reached by SceneObject::SendMessage.
    using MessageHandler = std::function<void(const std::any& argument)>;
    void RegisterMessage(std::string name, MessageHandler handler) {
        messages_.emplace_back(std::move(name), std::move(handler));
    }

protected:
    // Called once when the component comes to life on an active object (or when its object first becomes
    // active).
    virtual void Awake() {}
    // Called once when the component is destroyed, after OnDisable.
    virtual void OnDestroy() {}

private:
    friend class SceneObject;
    friend class Engine;
    friend class Behaviour;
    void DestroyNow() override;
    bool ReceiveMessage(const std::string& name, const std::any& argument);

    SceneObject* owner_ = nullptr; // the owner outlives its components
    bool awoken_ = false;
    std::vector<std::pair<std::string, MessageHandler>> messages_;
};

class Behaviour : public Component {
public:
    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const { return live_; }

    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle) { routines_.Stop(handle); }
    void StopAllRoutines() { routines_.StopAll(); }
    std::size_t RoutineCount() const { return routines_.Count(); }

protected:
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnGUI(Gui&) {}

private:
    friend class Component;
    friend class SceneObject;
    friend class Engine;
    // Brings OnEnable/OnDisable in line with the enabled flag and the object's activity. objectDeactivated
    // says the change comes from the object, which also stops its routines.
    void Refresh(bool objectDeactivated);

    bool enabled_ = true;
    bool live_ = false; // OnEnable has run and OnDisable has not
    bool started_ = false;
    RoutineScope routines_;
};

} // namespace engine
