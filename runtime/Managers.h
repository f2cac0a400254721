#pragma once
// What the runtime's managers share. Each is a singleton: a component on a scene object of its own, created
// by the first use of the class's Instance, named in brackets and kept across scene loads; a second instance
// destroys its own object when it wakes. The instance is kept in an engine::Ref, so it reads null once the
// object is gone.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

#include <string_view>

namespace resident {

// Whether the component is live: destruction is deferred to the end of the frame, and a component or
// object marked for it no longer counts.
inline bool IsLive(const engine::Component* component) {
    return component && !component->IsDestroying() && !component->gameObject().IsDestroying();
}

// The live instance; when there is none, a new object with a new T, which claims the place as it wakes.
template <class T> T* SingletonInstance(const engine::Ref<T>& instance, std::string_view objectName) {
    if (!IsLive(instance.Get()))
        engine::SceneObject::Create(std::string(objectName))->template AddComponent<T>();
    return instance.Get();
}

// Called as self wakes: false, destroying self's object, when another instance is live; otherwise self
// becomes the instance, its object takes the name and is kept across scene loads.
template <class T> bool ClaimSingleton(engine::Ref<T>& instance, T* self, std::string_view objectName) {
    if (IsLive(instance.Get()) && instance.Get() != self) {
        engine::Object::Destroy(&self->gameObject());
        return false;
    }
    self->gameObject().SetName(std::string(objectName));
    instance = self;
    self->gameObject().DontDestroyOnLoad();
    return true;
}

// maxLoadingCount as the managers clamp it: above `most` to `most`, below 2 to 1.
inline int ClampLoadingCount(int count, int most) {
    return count < 2 ? 1 : (count > most ? most : count);
}

} // namespace resident
