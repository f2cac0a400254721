#pragma once
// The host's classes with their static fields, per engine. The engine's player activity class is always
// there, and its static field "currentActivity" is the activity object: the desktop host unless another one
// has been installed.
//
//   engine::HostObject activity =
//       engine::HostClass(engine::kPlayerActivityClass).GetStatic<engine::HostObject>(engine::kCurrentActivityField);
#include "engine/host/HostObject.h"

#include <map>
#include <string>
#include <string_view>

namespace engine {

inline constexpr std::string_view kPlayerActivityClass = "engine.player.PlayerActivity";
inline constexpr std::string_view kCurrentActivityField = "currentActivity";

// Per-engine state: Engine::Current().Extension<HostBridge>().
class HostBridge {
public:
    HostBridge();
    static HostBridge& Current();

    // Defines the class when it is new.
    void SetStaticField(std::string_view className, std::string_view field, HostValue value);
    bool HasClass(std::string_view className) const;
    // The static field of this name and type; HostError when the class or the field is missing.
    HostValue StaticField(std::string_view className, std::string_view field, HostType type) const;

    void SetCurrentActivity(HostObject activity);
    HostObject CurrentActivity() const;

private:
    std::map<std::string, std::map<std::string, HostValue, std::less<>>, std::less<>> classes_;
};

// A proxy of a host class by name, as a Java bridge makes one: a missing class raises HostError at once.
class HostClass {
public:
    explicit HostClass(std::string_view className);
    template <class T> T GetStatic(std::string_view field) const {
        return std::get<T>(HostBridge::Current().StaticField(name_, field, HostTypeOf<T>()));
    }

private:
    std::string name_;
};

} // namespace engine
