#pragma once
// Typed values taken by key out of one JSON object of settings.
//
// Strict (settings files people write): a key the object may not hold, or a value of the wrong type, throws
// FieldError naming the key's full path ("unknown setting ads.units.u1.filled", "services.configServer must
// be a text"). Lenient (records read as they come): unknown keys and values of the wrong type are passed
// over, and the field keeps the value it had.
//
//   engine::JsonFields f(object, "services", {"configServer", "adAppId"});
//   f.Text("configServer", s.configServer);
//   if (auto screen = f.Section("screen", {"width", "height"})) screen->Integer("width", width);
//
// A key that is absent always leaves the field as it was. The reader refers to the object, which must outlive it.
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

class JsonFields {
public:
    using Json = nlohmann::ordered_json;

    // Strict: path names the object in messages ("" for a document's top level); known lists every key it
    // may hold. Throws FieldError when the value is not an object ("<path> must be an object") or holds
    // another key.
    JsonFields(const Json& object, std::string path, std::initializer_list<std::string_view> known);
    // Lenient: any key may be present; a value that is not an object reads as one without keys.
    static JsonFields Lenient(const Json& object);
    // A whole document; text that is not JSON throws FieldError "<what>:<line>:<column>: <problem>" (lines and
    // columns from 1), where what names the file, or "line <line>, column <column>: <problem>" when what is "".
    static Json Parse(std::string_view text, std::string_view what);

    // The key's value, or null when absent.
    const Json* Find(std::string_view key) const;
    // The key's full path, as messages name it.
    std::string Path(std::string_view key) const;
    // Throws FieldError "<path of key> <problem>", for a value of the right type that is still unusable.
    [[noreturn]] void Fail(std::string_view key, std::string_view problem) const;

    void Bool(std::string_view key, bool& out) const;
    void Text(std::string_view key, std::string& out) const;
    void Number(std::string_view key, double& out) const;
    // Whole numbers only; for int32_t also within its range.
    void Integer(std::string_view key, int64_t& out) const;
    void Integer(std::string_view key, int32_t& out) const;
    // A number, 0 or more.
    void Seconds(std::string_view key, double& out) const;
    // An array whose every element has the type; anything else leaves the whole list as it was.
    void Texts(std::string_view key, std::vector<std::string>& out) const;
    void Integers(std::string_view key, std::vector<int32_t>& out) const;
    // The key's object read with the same mode, its path extending this one; none when the key is absent
    // (or, when lenient, not an object).
    std::optional<JsonFields> Section(std::string_view key, std::initializer_list<std::string_view> known) const;

private:
    JsonFields(const Json& object, std::string path, bool strict);
    // The key's value when it is present and passes ok; strict, a value that fails throws "... must be <what>".
    const Json* Typed(std::string_view key, bool (*ok)(const Json&), std::string_view what) const;

    const Json* object_;
    std::string path_;
    bool strict_;
};

} // namespace engine
