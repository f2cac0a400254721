/*
 * Keeps a table from class name to field name to value and serves typed reads from it. The
 * constructor enters the player activity class with a desktop host, so CurrentActivity has a value
 * from the start. Writing a field creates a missing class, while reading one or making a HostClass
 * for it raises HostError.
 */
#include "engine/host/HostClass.h"

#include "engine/core/Engine.h"
#include "engine/host/DesktopHost.h"

namespace engine {
namespace {

HostError ClassNotFound(std::string_view className) {
    return HostError("java.lang.ClassNotFoundException: " + std::string(className));
}

} // namespace

HostBridge::HostBridge() {
    SetCurrentActivity(HostObject(std::make_shared<DesktopHost>()));
}

HostBridge& HostBridge::Current() {
    return Engine::Current().Extension<HostBridge>();
}

void HostBridge::SetStaticField(std::string_view className, std::string_view field, HostValue value) {
    auto it = classes_.find(className);
    // Searching by view first avoids building a string key for a class that is already there.
    if (it == classes_.end())
        it = classes_.emplace(std::string(className), decltype(it->second){}).first;
    // Replaces an earlier value even when its type differs, which changes the type that later
    // reads must ask for.
    it->second.insert_or_assign(std::string(field), std::move(value));
}

bool HostBridge::HasClass(std::string_view className) const {
    return classes_.find(className) != classes_.end();
}

HostValue HostBridge::StaticField(std::string_view className, std::string_view field, HostType type) const {
    auto cls = classes_.find(className);
    if (cls == classes_.end())
        throw ClassNotFound(className);
    auto it = cls->second.find(field);
    // A field of another type counts as missing, so callers can unpack the result with std::get.
    if (it == cls->second.end() || TypeOf(it->second) != type)
        throw NoSuchField(className, field, type, true);
    return it->second;
}

void HostBridge::SetCurrentActivity(HostObject activity) {
    SetStaticField(kPlayerActivityClass, kCurrentActivityField, std::move(activity));
}

HostObject HostBridge::CurrentActivity() const {
    return std::get<HostObject>(StaticField(kPlayerActivityClass, kCurrentActivityField, HostType::Object));
}

HostClass::HostClass(std::string_view className) : name_(className) {
    // Only the name is kept, so GetStatic looks the field up again on each read and sees later
    // changes.
    if (!HostBridge::Current().HasClass(name_))
        throw ClassNotFound(name_);
}

} // namespace engine
