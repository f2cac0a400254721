#pragma once
// The publish and subscribe hub of the game logic: handlers registered under an event name and dispatched by
// name with zero to three typed arguments. Each name takes handlers of one signature, that of the first
// handler added; misuse raises ListenerException or BroadcastException. The hub lives with the engine.
//
//   auto onScore = resident::Messenger::AddListener("score", [](int points, const std::string& by) { ... });
//   resident::Messenger::DispatchEvent<int, std::string>("score", 10, "kim");
//   resident::Messenger::RemoveListener("score", onScore);
//
// Signatures read as "void()", "void(int)", "void(int, std::string)" in messages and in PrintEventTable.
#include "engine/core/Ref.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace resident {

class MessengerHelper;

// A handler added to or removed from a name.
class ListenerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A dispatch whose arguments do not fit the name's handlers.
class BroadcastException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A handler of the messenger. Copies are the same handler: adding a copy adds it once more, and removing it
// takes away its last occurrence. A default one, or one made from an empty function, is null.
template <class... Args> class MessengerListener {
public:
    using Function = std::function<void(Args...)>;

    MessengerListener() = default;
    // The requires clause keeps copies and moves on their own constructors.
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, MessengerListener> && std::is_constructible_v<Function, F>)
        MessengerListener(F&& f) { // NOLINT(bugprone-forwarding-reference-overload)
        Function fn(std::forward<F>(f));
        if (fn)
            fn_ = std::make_shared<const Function>(std::move(fn));
    }

    explicit operator bool() const { return fn_ != nullptr; }
    friend bool operator==(const MessengerListener&, const MessengerListener&) = default;

private:
    friend class Messenger;
    std::shared_ptr<const Function> fn_;
};

namespace messenger_detail {

template <class F> struct ListenerOf;
template <class R, class... A> struct ListenerOf<std::function<R(A...)>> {
    using type = MessengerListener<std::decay_t<A>...>;
};
// The listener type for a callable: its parameters, decayed ("const std::string&" takes std::string).
template <class F> using ListenerFor = typename ListenerOf<decltype(std::function{std::declval<F>()})>::type;

template <class T> struct IsListener : std::false_type {};
template <class... A> struct IsListener<MessengerListener<A...>> : std::true_type {};
// A handler given as a lambda, function or std::function rather than as a listener.
template <class F>
concept PlainCallable = !IsListener<std::remove_cvref_t<F>>::value;

std::string Demangle(const std::type_info& type);
template <class T> std::string TypeName() {
    if constexpr (std::is_same_v<T, std::string>)
        return "std::string";
    else
        return Demangle(typeid(T));
}

} // namespace messenger_detail

class Messenger {
public:
    template <class... Args> using Listener = MessengerListener<Args...>;

    // Registers the handler under the name and answers it, for a later RemoveListener.
    template <class... Args>
    static Listener<Args...> AddListener(const std::string& eventType, Listener<Args...> handler) {
        static_assert(sizeof...(Args) <= 3, "handlers take at most three arguments");
        Add(eventType, SignatureOf<Args...>(), handler.fn_);
        return handler;
    }
    template <messenger_detail::PlainCallable F> static auto AddListener(const std::string& eventType, F&& handler) {
        return AddListener(eventType, messenger_detail::ListenerFor<F>(std::forward<F>(handler)));
    }

    template <class... Args>
    static void RemoveListener(const std::string& eventType, const Listener<Args...>& handler) {
        Remove(eventType, SignatureOf<Args...>(), handler.fn_);
    }

    // Calls every handler of the name, in the order they were added: DispatchEvent<int>("score", 10).
    template <class... Args>
    static void DispatchEvent(const std::string& eventType, std::type_identity_t<Args>... args) {
        static_assert(sizeof...(Args) <= 3, "events carry at most three arguments");
        using Function = typename Listener<std::decay_t<Args>...>::Function;
        for (auto& handler : Receivers(eventType, SignatureOf<std::decay_t<Args>...>()))
            (*std::static_pointer_cast<const Function>(handler))(args...);
    }

    // Whether the name has an entry: it keeps one while a handler is registered under it.
    static bool HasEventListener(const std::string& eventType);
    // Keeps the name's handlers through Cleanup.
    static void MarkAsPermanent(const std::string& eventType);
    // Drops every name not marked permanent.
    static void Cleanup();
    static void PrintEventTable();
    // The companion component made with the hub.
    static engine::Ref<MessengerHelper> messengerHelper();

    template <class... Args> static std::string SignatureName() {
        std::string s = "void(";
        ((s += messenger_detail::TypeName<Args>() + ", "), ...);
        if constexpr (sizeof...(Args) > 0)
            s.resize(s.size() - 2);
        return s + ")";
    }

    struct Signature {
        std::type_index type;
        std::string (*name)();
    };

private:
    using Erased = std::shared_ptr<const void>;
    template <class... Args> static Signature SignatureOf() {
        return {std::type_index(typeid(Listener<Args...>)), &SignatureName<Args...>};
    }
    static void Add(const std::string& eventType, const Signature& signature, Erased handler);
    static void Remove(const std::string& eventType, const Signature& signature, const Erased& handler);
    // The handlers to call, copied so that they may change the table; none when the name has no entry.
    static std::vector<Erased> Receivers(const std::string& eventType, const Signature& signature);
};

} // namespace resident
