#pragma once
// Multicast callbacks with RAII subscriptions.
//
//   engine::Event<int> changed;
//   engine::Subscription s = changed.Subscribe([](int v) { ... });
//   changed.Raise(3);      // calls the handler
//   s.Reset();             // or let s go out of scope: the handler is gone
//
// Handlers may subscribe or unsubscribe while the event is being raised: new handlers are called from the
// next raise on, removed ones are not called again.
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<void> slot) : slot_(std::move(slot)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription() = default;
    void Reset() { slot_.reset(); }
    explicit operator bool() const { return slot_ != nullptr; }

private:
    std::shared_ptr<void> slot_; // the event keeps only a weak reference
};

template <class... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;

    [[nodiscard]] Subscription Subscribe(Handler handler) {
        auto slot = std::make_shared<Handler>(std::move(handler));
        slots_.push_back(slot);
        return Subscription(std::move(slot));
    }

    void Raise(Args... args) {
        // Copy the live handlers first so that handlers may change the list.
        std::vector<std::shared_ptr<Handler>> live;
        live.reserve(slots_.size());
        std::erase_if(slots_, [](const auto& w) { return w.expired(); });
        for (auto& w : slots_)
            if (auto h = w.lock())
                live.push_back(std::move(h));
        for (auto& h : live)
            (*h)(args...);
    }

    bool Empty() const {
        for (auto& w : slots_)
            if (!w.expired())
                return false;
        return true;
    }

private:
    std::vector<std::weak_ptr<Handler>> slots_;
};

} // namespace engine
