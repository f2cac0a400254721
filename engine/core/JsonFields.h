#pragma once
// Typed values taken by key out of one JSON object of settings.
//
// Three modes, each throwing FieldError with the key's full path ("services.configServer must be a text"):
// - strict (settings files people write): a key the object may not hold ("unknown setting ads.units.u1.filled")
//   or a value of the wrong type throws;
// - open (descriptions other tools may extend): any key may be present, a value of the wrong type throws;
// - lenient (records read as they come): unknown keys and values of the wrong type are passed over, each
//   wrong type with a warning when the reader collects them, and the field keeps the value it had.
//
//   engine::JsonFields f(object, "services", {"configServer", "adAppId"});
//   f.Text("configServer", s.configServer);
//   if (auto screen = f.Section("screen", {"width", "height"})) screen->Integer("width", width);
//   for (const auto& bundle : engine::JsonFields::Open(doc, "").Objects("bundles", {}, engine::Required))
//       bundle.Text("name", plan.name, engine::Required);
//
// A key that is absent leaves the field as it was, unless it is Required: then "<path> is missing" throws in
// every mode, as does a Required value of the wrong type. The reader refers to the object, which must outlive it.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Presence { Optional, Required };
inline constexpr Presence Required = Presence::Required;

class JsonFields {
public:
    using Json = nlohmann::ordered_json;

    // Strict: path names the object in messages ("" for a document's top level); known lists every key it
    // may hold. Throws FieldError when the value is not an object ("<path> must be an object") or holds
    // another key.
    JsonFields(const Json& object, std::string path, std::initializer_list<std::string_view> known);
    // Open: any key may be present. Throws FieldError when the value is not an object.
    static JsonFields Open(const Json& object, std::string path);
    // Lenient: any key may be present; a value that is not an object reads as one without keys. With warnings,
    // each value passed over adds "<path of key> must be <what>; it is passed over".
    static JsonFields Lenient(const Json& object, std::string path = "", std::vector<std::string>* warnings = nullptr);
    // A whole document; text that is not JSON throws FieldError "<what>:<line>:<column>: <problem>" (lines and
    // columns from 1), where what names the file, or "line <line>, column <column>: <problem>" when what is "".
    static Json Parse(std::string_view text, std::string_view what);

    // The key's value, or null when absent.
    const Json* Find(std::string_view key) const;
    // The key's full path, as messages name it.
    std::string Path(std::string_view key) const;
    // Throws FieldError "<path of key> <problem>", for a value of the right type that is still unusable.
    [[noreturn]] void Fail(std::string_view key, std::string_view problem) const;

    void Bool(std::string_view key, bool& out, Presence presence = Presence::Optional) const;
    void Text(std::string_view key, std::string& out, Presence presence = Presence::Optional) const;
    void Number(std::string_view key, double& out, Presence presence = Presence::Optional) const;
    // Whole numbers only; for int32_t also within its range.
    void Integer(std::string_view key, int64_t& out, Presence presence = Presence::Optional) const;
    void Integer(std::string_view key, int32_t& out, Presence presence = Presence::Optional) const;
    // A number, 0 or more.
    void Seconds(std::string_view key, double& out, Presence presence = Presence::Optional) const;
    // An array whose every element has the type; anything else leaves the whole list as it was.
    void Texts(std::string_view key, std::vector<std::string>& out, Presence presence = Presence::Optional) const;
    void Integers(std::string_view key, std::vector<int32_t>& out, Presence presence = Presence::Optional) const;
    // The key's object read with the same mode, its path extending this one (known lists its keys when strict);
    // none when the key is absent (or, when lenient, not an object).
    std::optional<JsonFields> Section(std::string_view key, std::initializer_list<std::string_view> known,
                                      Presence presence = Presence::Optional) const;
    // The key's array of objects, each read as Section reads one, with the path "<key>[<index>]"; none when
    // the key is absent. Lenient, elements that are not objects are passed over.
    std::vector<JsonFields> Objects(std::string_view key, std::initializer_list<std::string_view> known,
                                    Presence presence = Presence::Optional) const;

private:
    enum class Mode { Strict, Open, Lenient };
    JsonFields(const Json& object, std::string path, Mode mode, std::vector<std::string>* warnings);
    // The same mode over another object; a strict one checks its keys against known.
    JsonFields Nested(const Json& object, std::string path, std::initializer_list<std::string_view> known) const;
    // The key's value when it is present and passes ok. A value that fails throws "... must be <what>", or when
    // lenient and not Required is passed over; an absent Required key throws "... is missing".
    const Json* Typed(std::string_view key, bool (*ok)(const Json&), std::string_view what, Presence presence) const;
    // Strict and open: throws "<path> must be <what>"; lenient: notes it as a warning.
    void Mistyped(const std::string& path, std::string_view what) const;

    const Json* object_;
    std::string path_;
    Mode mode_;
    std::vector<std::string>* warnings_;
};

} // namespace engine
