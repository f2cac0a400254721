#pragma once
// Proxies for the host's objects (the Android activity and what its methods return), used as through a Java
// bridge: methods are called by name with typed arguments and read with a typed result.
//
//   engine::HostObject activity =
//       engine::HostClass(engine::kPlayerActivityClass).GetStatic<engine::HostObject>(engine::kCurrentActivityField);
//   bool tablet = activity.Call<bool>("isTablet");
//   activity.Call("popAlertDialog", "Hello");          // a method without result
//   activity.Call<int>("isTablet");                    // throws engine::HostError: no such method signature
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// What a Java bridge reports as an exception: a missing class, method or field, a null object, a failure in the
// host. The message has the Java form ("java.lang.NoSuchMethodError: ...").
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Java types that cross the bridge, in the order of HostValue's alternatives.
enum class HostType { Void, Boolean, Int, Long, String, Object };

class HostInstance;

// A reference to a host object; copies refer to the same object. Default-constructed: Java's null.
class HostObject {
public:
    HostObject() = default;
    explicit HostObject(std::shared_ptr<HostInstance> instance) : instance_(std::move(instance)) {}

    // Calls an instance method whose parameters are the arguments' types and whose result is R (void: none).
    template <class R = void, class... Args> R Call(std::string_view method, const Args&... args) const;
    // Reads a public instance field of type T.
    template <class T> T GetField(std::string_view name) const;

    const std::shared_ptr<HostInstance>& instance() const { return instance_; }
    explicit operator bool() const { return instance_ != nullptr; }
    friend bool operator==(const HostObject&, const HostObject&) = default;

private:
    HostInstance& Target(std::string_view member) const;
    std::shared_ptr<HostInstance> instance_;
};

// Java's void (std::monostate), boolean, int, long, String and object.
using HostValue = std::variant<std::monostate, bool, int, std::int64_t, std::string, HostObject>;
using HostArgs = std::vector<HostValue>;

inline HostType TypeOf(const HostValue& value) {
    return static_cast<HostType>(value.index());
}

template <class T> constexpr HostType HostTypeOf() {
    if constexpr (std::is_void_v<T>)
        return HostType::Void;
    else if constexpr (std::is_same_v<T, bool>)
        return HostType::Boolean;
    else if constexpr (std::is_same_v<T, int>)
        return HostType::Int;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return HostType::Long;
    else if constexpr (std::is_same_v<T, std::string>)
        return HostType::String;
    else {
        static_assert(std::is_same_v<T, HostObject>, "not a type that crosses the host bridge");
        return HostType::Object;
    }
}

// Arguments as they pass to Java: text as String, 64-bit integers as long.
inline HostValue ToHostValue(bool v) {
    return v;
}
inline HostValue ToHostValue(int v) {
    return v;
}
inline HostValue ToHostValue(std::int64_t v) {
    return v;
}
inline HostValue ToHostValue(const char* v) {
    return std::string(v);
}
inline HostValue ToHostValue(std::string_view v) {
    return std::string(v);
}
inline HostValue ToHostValue(const std::string& v) {
    return v;
}
inline HostValue ToHostValue(const HostObject& v) {
    return v;
}

// JNI type descriptors, as Java's error messages print them: "Z", "Ljava/lang/String;", "Lengine/player/X;".
std::string Descriptor(HostType type);
std::string ClassDescriptor(std::string_view className);
// The error of a field read that found no field of that name and type.
HostError NoSuchField(std::string_view className, std::string_view field, HostType type, bool isStatic);

// The host side of an object: its Java class name, its methods, found by name and signature as JNI finds
// them, and its public fields.
class HostInstance {
public:
    explicit HostInstance(std::string className) : className_(std::move(className)) {}
    virtual ~HostInstance() = default;
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;

    const std::string& className() const { return className_; }

    // Runs the method with this name, these argument types and this result type; HostError when there is none.
    HostValue Invoke(std::string_view method, const HostArgs& args, HostType result);
    // The field of this name and type; HostError when there is none.
    HostValue Field(std::string_view name, HostType type) const;

protected:
    using Body = std::function<HostValue(const HostArgs& args)>;
    void DefineMethod(std::string name, std::vector<HostType> parameters, HostType result, Body body);
    void DefineField(std::string name, HostValue value);

private:
    struct Method {
        std::vector<HostType> parameters;
        HostType result;
        Body body;
    };
    std::string className_;
    std::map<std::string, Method, std::less<>> methods_;
    std::map<std::string, HostValue, std::less<>> fields_;
};

template <class R, class... Args> R HostObject::Call(std::string_view method, const Args&... args) const {
    HostValue result = Target(method).Invoke(method, HostArgs{ToHostValue(args)...}, HostTypeOf<R>());
    if constexpr (!std::is_void_v<R>)
        return std::get<R>(std::move(result));
}

template <class T> T HostObject::GetField(std::string_view name) const {
    return std::get<T>(Target(name).Field(name, HostTypeOf<T>()));
}

} // namespace engine
