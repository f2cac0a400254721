#pragma once
// Object: the base of scene objects and components. Ref<T>: a weak handle to one that reads as null once the
// object has been destroyed, so code may keep handles to objects it does not own.
//
//   engine::Ref<engine::SceneObject> door = engine::SceneObject::Create("Door");
//   engine::Object::Destroy(door.Get());   // deferred to the end of the frame
//   engine.RunFrame();
//   assert(!door);                         // the handle now reads null
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Destroys the object at the end of the current frame; a scene object takes its children and components
    // with it. Destroying twice, or destroying null, does nothing.
    static void Destroy(Object* object);
    // Destroys the object now. Never call it on the object whose code is running.
    static void DestroyImmediate(Object* object);

    // True once Destroy has been called, while the object still exists until the end of the frame.
    bool IsDestroying() const { return destroying_; }

protected:
    friend class Engine;
    virtual void DestroyNow() = 0;
    bool destroying_ = false;
};

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : raw_(object) {
        if (object)
            life_ = static_cast<const Object*>(object)->weak_from_this();
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.Get()) {}

    T* Get() const { return life_.expired() ? nullptr : raw_; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

private:
    T* raw_ = nullptr;
    std::weak_ptr<const Object> life_;
};

} // namespace engine
