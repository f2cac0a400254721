/*
 * Destroys components and keeps a behaviour's OnEnable and OnDisable calls paired. SetEnabled and
 * DestroyNow both go through Refresh, which compares the wanted state with live_ and calls a hook
 * only when they differ.
 */
#include "engine/core/Component.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

namespace engine {

Transform& Component::transform() const {
    return owner_->transform();
}

bool Component::ReceiveMessage(const std::string& name, const std::any& argument) {
    bool received = false;
    for (auto& [n, handler] : messages_)
        if (n == name) {
            handler(argument);
            received = true;
        }
    return received;
}

void Component::DestroyNow() {
    if (owner_->transform_ == this) {
        Log::Error("Destroying the transform would leave " + owner_->name() +
                   " without one; destroy the object instead");
        // A deferred destroy has already set this flag; left set, Object::Destroy would ignore
        // later requests.
        destroying_ = false;
        return;
    }
    auto self = shared_from_this(); // alive until the hooks have run
    // Set before Refresh, so a live behaviour gets OnDisable ahead of OnDestroy.
    destroying_ = true;
    if (auto* b = dynamic_cast<Behaviour*>(this))
        b->Refresh(true);
    if (awoken_)
        OnDestroy();
    owner_->RemoveComponent(this);
}

void Behaviour::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Refresh(false);
}

void Behaviour::Refresh(bool objectDeactivated) {
    bool wanted = enabled_ && awoken_ && !destroying_ && gameObject().activeInHierarchy();
    if (wanted && !live_) {
        live_ = true;
        OnEnable();
    } else if (!wanted && live_) {
        // Changed before the hook runs, so a hook that calls SetEnabled compares against the new
        // state.
        live_ = false;
        OnDisable();
    }
    if (objectDeactivated && !wanted)
        routines_.StopAll();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    if (!gameObject().activeInHierarchy() || destroying_) {
        Log::Error("Routine couldn't be started because the game object '" + gameObject().name() + "' is inactive!");
        return {};
    }
    return routines_.Start(std::move(routine));
}

} // namespace engine
