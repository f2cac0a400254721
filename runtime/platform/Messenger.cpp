/*
 * Keeps a table from event name to an ordered list of type-erased handlers, with one signature for
 * each name. Add takes the signature from the first handler and refuses a different one while
 * handlers remain; Remove and Receivers check against it too, so the handlers under one name share
 * a type. The table, the permanent names and the helper object sit in one hub per engine. No lock
 * guards them, so calls must not overlap between threads.
 */
#include "runtime/platform/Messenger.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "runtime/platform/MessengerHelper.h"

#include <fmt/format.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace resident {
namespace {

constexpr const char* kHelperObjectName = "MessengerHelper";
constexpr const char* kAddMismatch = "Attempting to add listener with inconsistent signature for event type {0}. "
                                     "Current listeners have type {1} and listener being added has type {2}";
constexpr const char* kRemoveMismatch = "Attempting to remove listener with inconsistent signature for event type {0}. "
                                        "Current listeners have type {1} and listener being removed has type {2}";

// The list can be empty while its name stays in the table, after a null handler was added; the
// signature binds only while the list has entries.
struct Handlers {
    Messenger::Signature signature;
    std::vector<std::shared_ptr<const void>> list;
};

// The hub's state, one per engine; made before its first use together with the helper object.
struct MessengerHub {
    MessengerHub() {
        messengerHelper = engine::SceneObject::Create(kHelperObjectName)->AddComponent<MessengerHelper>();
    }
    std::map<std::string, Handlers> eventTable;
    std::vector<std::string> permanentMessages;
    engine::Ref<MessengerHelper> messengerHelper;
};

MessengerHub& Hub() {
    return engine::Engine::Current().Extension<MessengerHub>();
}

} // namespace

namespace messenger_detail {

// __cxa_demangle allocates its result with malloc, hence the free deleter. If it fails, the raw
// type name is returned.
std::string Demangle(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace messenger_detail

void Messenger::Add(const std::string& eventType, const Signature& signature, Erased handler) {
    auto& entry = Hub().eventTable.try_emplace(eventType, Handlers{signature, {}}).first->second;
    // With no handlers there is nothing to disagree with, so the new signature replaces the old.
    // Otherwise a mismatch raises before the list changes.
    if (entry.list.empty())
        entry.signature = signature;
    else if (entry.signature.type != signature.type)
        throw ListenerException(
            fmt::format(fmt::runtime(kAddMismatch), eventType, entry.signature.name(), signature.name()));
    // A null handler leaves the list as it is, its name registered.
    if (handler)
        entry.list.push_back(std::move(handler));
}

void Messenger::Remove(const std::string& eventType, const Signature& signature, const Erased& handler) {
    auto& table = Hub().eventTable;
    auto it = table.find(eventType);
    if (it == table.end())
        return;
    auto& entry = it->second;
    // An unknown name was ignored above, but a known one without handlers raises, as after adding
    // nothing but a null handler.
    if (entry.list.empty())
        throw ListenerException("Attempting to remove listener with for event type \"" + eventType +
                                "\" but current listener is null.");
    if (entry.signature.type != signature.type)
        throw ListenerException(
            fmt::format(fmt::runtime(kRemoveMismatch), eventType, entry.signature.name(), signature.name()));
    // Searches from the back, so the latest of equal entries goes: removing A from A, B, A leaves
    // A, B. A handler that is not found changes nothing.
    auto last = std::find(entry.list.rbegin(), entry.list.rend(), handler);
    // A reverse iterator's base() lies one past its element, so the step back is needed: for the
    // last A, at index 2, last.base() is index 3 and std::next(last).base() is index 2.
    if (last != entry.list.rend())
        entry.list.erase(std::next(last).base());
    // Dropping the name with its last handler makes HasEventListener false and lets a later Add
    // choose another signature.
    if (entry.list.empty())
        table.erase(it);
}

std::vector<Messenger::Erased> Messenger::Receivers(const std::string& eventType, const Signature& signature) {
    auto& table = Hub().eventTable;
    auto it = table.find(eventType);
    if (it == table.end())
        return {};
    if (it->second.list.empty() || it->second.signature.type != signature.type)
        throw BroadcastException("Broadcasting message \"" + eventType +
                                 "\" but listeners have a different signature than the broadcaster.");
    // Returns a copy, so handlers may add or remove listeners while the caller walks it; the
    // shared pointers keep a removed handler alive until the copy is gone.
    return it->second.list;
}

bool Messenger::HasEventListener(const std::string& eventType) {
    // Tests for the name, not for handlers: a name registered with a null handler alone also
    // answers true, though Receivers raises for it.
    return Hub().eventTable.count(eventType) != 0;
}

void Messenger::MarkAsPermanent(const std::string& eventType) {
    // The name need not be in the table yet. Marking it twice stores it twice, which changes
    // nothing for Cleanup.
    Hub().permanentMessages.push_back(eventType);
}

void Messenger::Cleanup() {
    auto& hub = Hub();
    // Only the table is trimmed; the marks stay, so a permanent name survives later cleanups as
    // well.
    std::erase_if(hub.eventTable, [&](const auto& entry) {
        return std::find(hub.permanentMessages.begin(), hub.permanentMessages.end(), entry.first) ==
               hub.permanentMessages.end();
    });
}

void Messenger::PrintEventTable() {
    engine::Log::Info("\t\t\t=== MESSENGER PrintEventTable ===");
    for (auto& [name, handlers] : Hub().eventTable)
        engine::Log::Info("\t\t\t" + name + "\t\t" + (handlers.list.empty() ? "" : handlers.signature.name()));
    engine::Log::Info("\n");
}

engine::Ref<MessengerHelper> Messenger::messengerHelper() {
    return Hub().messengerHelper;
}

} // namespace resident
