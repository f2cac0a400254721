#pragma once
// Handler lists that an object exposes under names, so code that knows nothing of the object's type can
// find, list and remove its handlers at run time. An object derives from NamedEventSource and exposes each
// list once, public or private; a list may be its own member or one shared with other objects (a shared
// list must outlive every object exposing it).
//
//   class Door : public engine::NamedEventSource {
//   public:
//       explicit Door(engine::HandlerList<>& knocks) {
//           Expose("opened", opened);                                    // public, this door's own
//           Expose("knocked", knocks);                                   // public, shared by all doors
//           Expose("closing", closing_, engine::EventAccess::Private);
//       }
//       engine::HandlerList<int> opened;
//   private:
//       engine::HandlerList<> closing_;
//   };
//
//   engine::HandlerId id = door.opened.Add([](int angle) { ... });
//   door.opened.Raise(90);
//   engine::HandlerListBase* list = door.FindEvent("closing");          // any access; null when unknown
//   for (engine::HandlerId h : list->Handlers()) list->Remove(h);
//   door.PublicEventNames();                                            // {"opened", "knocked"}
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

using HandlerId = std::uint64_t;

// A handler list seen without its signature.
class HandlerListBase {
public:
    HandlerListBase() = default;
    HandlerListBase(const HandlerListBase&) = delete;
    HandlerListBase& operator=(const HandlerListBase&) = delete;

    // The registered handlers, in the order they were added.
    virtual std::vector<HandlerId> Handlers() const = 0;
    // Removes one handler; answers whether it was there.
    virtual bool Remove(HandlerId id) = 0;

protected:
    ~HandlerListBase() = default;
};

// Handlers taking Args, called in the order they were added. A handler may add or remove handlers while
// the list is raised: added ones are called from the next raise on, removed ones are not called again.
template <class... Args> class HandlerList final : public HandlerListBase {
public:
    using Handler = std::function<void(Args...)>;

    HandlerId Add(Handler handler) {
        auto slot = std::make_shared<Slot>(Slot{nextId_++, std::move(handler), false});
        slots_.push_back(slot);
        return slot->id;
    }

    bool Remove(HandlerId id) override {
        for (auto it = slots_.begin(); it != slots_.end(); ++it)
            if ((*it)->id == id) {
                (*it)->removed = true;
                slots_.erase(it);
                return true;
            }
        return false;
    }

    std::vector<HandlerId> Handlers() const override {
        std::vector<HandlerId> ids;
        ids.reserve(slots_.size());
        for (auto& s : slots_)
            ids.push_back(s->id);
        return ids;
    }

    std::size_t Count() const { return slots_.size(); }

    void Raise(Args... args) const {
        auto live = slots_; // handlers may change the list
        for (auto& s : live)
            if (!s->removed)
                s->handler(args...);
    }

private:
    struct Slot {
        HandlerId id;
        Handler handler;
        bool removed;
    };
    std::vector<std::shared_ptr<Slot>> slots_;
    HandlerId nextId_ = 1;
};

enum class EventAccess { Public, Private };

// Base of objects whose handler lists can be reached by name. Not copyable: the names point into the object.
class NamedEventSource {
public:
    NamedEventSource(const NamedEventSource&) = delete;
    NamedEventSource& operator=(const NamedEventSource&) = delete;

    // The list exposed under that name, public or private; null when there is none.
    HandlerListBase* FindEvent(std::string_view name) const {
        for (auto& e : events_)
            if (e.name == name)
                return e.list;
        return nullptr;
    }

    // The names of the public lists, in the order they were exposed.
    std::vector<std::string> PublicEventNames() const {
        std::vector<std::string> names;
        for (auto& e : events_)
            if (e.access == EventAccess::Public)
                names.push_back(e.name);
        return names;
    }

protected:
    NamedEventSource() = default;
    ~NamedEventSource() = default;

    // Exposes a list under a name; exposing a name again replaces the earlier list.
    void Expose(std::string name, HandlerListBase& list, EventAccess access = EventAccess::Public) {
        for (auto& e : events_)
            if (e.name == name) {
                e = {std::move(name), &list, access};
                return;
            }
        events_.push_back({std::move(name), &list, access});
    }

private:
    struct Entry {
        std::string name;
        HandlerListBase* list; // a member of this object, or a shared list that outlives it
        EventAccess access;
    };
    std::vector<Entry> events_;
};

} // namespace engine
