/*
 * Finds members of host objects by name and exact type, and reports failures in the form of Java
 * errors. A call through HostObject passes Target, which rejects null, then Invoke, which compares
 * the stored signature with the request before running the body. An instance holds one method per
 * name, so a second definition replaces the first instead of overloading it.
 */
#include "engine/host/HostObject.h"

#include <algorithm>

namespace engine {
namespace {

// Describes the call as requested, not the method as defined: one string argument and a boolean
// result give "(Ljava/lang/String;)Z".
std::string MethodSignature(const HostArgs& args, HostType result) {
    std::string s = "(";
    for (auto& a : args)
        s += Descriptor(TypeOf(a));
    return s + ")" + Descriptor(result);
}

bool Matches(const std::vector<HostType>& parameters, const HostArgs& args) {
    // The form of std::equal with both ends also compares lengths, so too few or too many
    // arguments fail to match and neither range is overrun.
    return std::equal(parameters.begin(), parameters.end(), args.begin(), args.end(),
                      [](HostType p, const HostValue& a) { return p == TypeOf(a); });
}

} // namespace

std::string Descriptor(HostType type) {
    switch (type) {
    case HostType::Void:
        return "V";
    case HostType::Boolean:
        return "Z";
    case HostType::Int:
        return "I";
    case HostType::Long:
        return "J";
    case HostType::String:
        return "Ljava/lang/String;";
    case HostType::Object:
        return "Ljava/lang/Object;";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "?";
}

std::string ClassDescriptor(std::string_view className) {
    std::string s = "L" + std::string(className) + ";";
    std::replace(s.begin(), s.end(), '.', '/');
    return s;
}

HostError NoSuchField(std::string_view className, std::string_view field, HostType type, bool isStatic) {
    return HostError("java.lang.NoSuchFieldError: no \"" + Descriptor(type) + "\" " + (isStatic ? "static " : "") +
                     "field \"" + std::string(field) + "\" in class \"" + ClassDescriptor(className) +
                     "\" or its superclasses");
}

// The member name serves only the error text. The reference is valid while some owner keeps the
// instance alive.
HostInstance& HostObject::Target(std::string_view member) const {
    if (!instance_)
        throw HostError("java.lang.NullPointerException: Attempt to use \"" + std::string(member) +
                        "\" on a null object reference");
    return *instance_;
}

HostValue HostInstance::Invoke(std::string_view method, const HostArgs& args, HostType result) {
    auto it = methods_.find(method);
    // No conversion is tried: an int argument does not match a Long parameter, and asking for Int
    // from a Boolean method fails too.
    if (it == methods_.end() || it->second.result != result || !Matches(it->second.parameters, args))
        throw HostError("java.lang.NoSuchMethodError: no non-static method \"" + ClassDescriptor(className_) + "." +
                        std::string(method) + MethodSignature(args, result) + "\"");
    return it->second.body(args);
}

HostValue HostInstance::Field(std::string_view name, HostType type) const {
    auto it = fields_.find(name);
    // This type test is what lets GetField unpack the value with std::get.
    if (it == fields_.end() || TypeOf(it->second) != type)
        throw NoSuchField(className_, name, type, false);
    // The value is copied out, but a copied HostObject still refers to the same instance.
    return it->second;
}

void HostInstance::DefineMethod(std::string name, std::vector<HostType> parameters, HostType result, Body body) {
    methods_[std::move(name)] = Method{std::move(parameters), result, std::move(body)};
}

void HostInstance::DefineField(std::string name, HostValue value) {
    // The stored value's alternative fixes the field's type, so redefining a field can change it.
    fields_[std::move(name)] = std::move(value);
}

} // namespace engine
