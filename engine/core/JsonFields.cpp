/*
 * Reads typed values out of a JSON object and names the full path of whatever is wrong. The public
 * readers hand a key and a predicate to Typed, which looks the key up and either returns a value
 * of the right type, returns null, or throws FieldError. On null a reader leaves its output
 * untouched, so callers put defaults there beforehand. The mode decides how strict this is, and
 * Nested passes it on to sections and array elements.
 */
#include "engine/core/JsonFields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace engine {
namespace {

using Json = JsonFields::Json;

bool IsBool(const Json& v) {
    return v.is_boolean();
}
bool IsText(const Json& v) {
    return v.is_string();
}
bool IsNumber(const Json& v) {
    return v.is_number();
}
// Goes by how the number was written: 3 passes, 3.0 is a floating-point value and does not.
bool IsInteger(const Json& v) {
    return v.is_number_integer();
}
bool IsSeconds(const Json& v) {
    // The type test comes first because get<double>() throws on a value that is not a number.
    return v.is_number() && v.get<double>() >= 0;
}

bool IsInt32(const Json& v) {
    // Non-negative literals are parsed as unsigned and must be compared as such:
    // 18446744073709551615 read as int64_t would become -1 and pass the range test.
    if (v.is_number_unsigned())
        return v.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()};
    if (!v.is_number_integer())
        return false;
    const auto n = v.get<int64_t>();
    return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
}

bool IsObject(const Json& v) {
    return v.is_object();
}
bool IsArray(const Json& v) {
    return v.is_array();
}

// "syntax error while parsing value - invalid literal; last read: 'tru,'" out of the library's message, which
// leads with its own error number and a position counted differently.
std::string Problem(const nlohmann::json::parse_error& e) {
    const std::string what = e.what();
    const auto column = what.find("column ");
    const auto start = column == std::string::npos ? std::string::npos : what.find(": ", column);
    return start == std::string::npos ? what : what.substr(start + 2);
}

bool IsTexts(const Json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), IsText);
}
bool IsInt32s(const Json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), IsInt32);
}

} // namespace

// Keeps a pointer to the object, not a copy, so the JSON must outlive this reader and the ones
// nested from it. In Lenient mode a value that is not an object is accepted and reads as having no
// keys.
JsonFields::JsonFields(const Json& object, std::string path, Mode mode, std::vector<std::string>* warnings)
    : object_(&object), path_(std::move(path)), mode_(mode), warnings_(warnings) {
    if (mode_ != Mode::Lenient && !object.is_object())
        throw FieldError(path_ + " must be an object");
}

// The delegated constructor has already refused anything but an object, so the loop sees real
// keys. The first key not in the known list throws.
JsonFields::JsonFields(const Json& object, std::string path, std::initializer_list<std::string_view> known)
    : JsonFields(object, std::move(path), Mode::Strict, nullptr) {
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end())
            throw FieldError("unknown setting " + Path(key));
}

Json JsonFields::Parse(std::string_view text, std::string_view what) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser counts bytes read from 1: its last one is the offending character (or the end of the text).
        const std::size_t offset = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        const std::string_view before = text.substr(0, offset);
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        const std::size_t lastNewline = before.rfind('\n');
        const std::size_t column = lastNewline == std::string_view::npos ? offset + 1 : offset - lastNewline;
        const std::string where = what.empty()
                                      ? "line " + std::to_string(line) + ", column " + std::to_string(column)
                                      : std::string(what) + ":" + std::to_string(line) + ":" + std::to_string(column);
        throw FieldError(where + ": " + Problem(e));
    }
}

// Open still throws on wrong types but, unlike Strict, accepts keys it does not know.
JsonFields JsonFields::Open(const Json& object, std::string path) {
    return JsonFields(object, std::move(path), Mode::Open, nullptr);
}

JsonFields JsonFields::Lenient(const Json& object, std::string path, std::vector<std::string>* warnings) {
    return JsonFields(object, std::move(path), Mode::Lenient, warnings);
}

JsonFields JsonFields::Nested(const Json& object, std::string path,
                              std::initializer_list<std::string_view> known) const {
    // Only Strict checks the known list; the other modes ignore it and share the parent's
    // warnings.
    if (mode_ == Mode::Strict)
        return JsonFields(object, std::move(path), known);
    return JsonFields(object, std::move(path), mode_, warnings_);
}

const Json* JsonFields::Find(std::string_view key) const {
    // Reached with a non-object only in Lenient mode, where the constructor lets one through.
    if (!object_->is_object())
        return nullptr;
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

std::string JsonFields::Path(std::string_view key) const {
    // Key "width" under path "screen" gives "screen.width"; with an empty path it is just "width".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void JsonFields::Fail(std::string_view key, std::string_view problem) const {
    throw FieldError(Path(key) + " " + std::string(problem));
}

void JsonFields::Mistyped(const std::string& path, std::string_view what) const {
    // Returns only in Lenient mode, so callers must then skip the value. Without a warnings list
    // it is skipped silently.
    if (mode_ != Mode::Lenient)
        throw FieldError(path + " must be " + std::string(what));
    if (warnings_)
        warnings_->push_back(path + " must be " + std::string(what) + "; it is passed over");
}

// Null means an optional key that is absent, or one of the wrong type in Lenient mode. A key
// holding JSON null counts as present and fails the predicates used here, so it is mistyped, not
// missing.
const Json* JsonFields::Typed(std::string_view key, bool (*ok)(const Json&), std::string_view what,
                              Presence presence) const {
    const Json* v = Find(key);
    if (!v && presence == Presence::Required)
        Fail(key, "is missing");
    if (!v || ok(*v))
        return v;
    if (presence == Presence::Required) // a record that cannot do without the key is refused in every mode
        Fail(key, "must be " + std::string(what));
    Mistyped(Path(key), what);
    return nullptr;
}

void JsonFields::Bool(std::string_view key, bool& out, Presence presence) const {
    if (auto* v = Typed(key, IsBool, "true or false", presence))
        out = v->get<bool>();
}

void JsonFields::Text(std::string_view key, std::string& out, Presence presence) const {
    if (auto* v = Typed(key, IsText, "a text", presence))
        out = v->get<std::string>();
}

// Whole numbers are accepted too and converted, so 3 reads as 3.0.
void JsonFields::Number(std::string_view key, double& out, Presence presence) const {
    if (auto* v = Typed(key, IsNumber, "a number", presence))
        out = v->get<double>();
}

void JsonFields::Integer(std::string_view key, int64_t& out, Presence presence) const {
    if (auto* v = Typed(key, IsInteger, "a whole number", presence))
        out = v->get<int64_t>();
}

// The range is tested before the conversion, since get<int32_t>() would narrow a larger number
// without complaint.
void JsonFields::Integer(std::string_view key, int32_t& out, Presence presence) const {
    if (auto* v = Typed(key, IsInt32, "a whole number from -2147483648 to 2147483647", presence))
        out = v->get<int32_t>();
}

void JsonFields::Seconds(std::string_view key, double& out, Presence presence) const {
    if (auto* v = Typed(key, IsSeconds, "seconds, 0 or more", presence))
        out = v->get<double>();
}

// All or nothing: one element of another type rejects the whole array, so ["a", 1] leaves out
// unchanged in Lenient mode. An empty array is valid and empties out.
void JsonFields::Texts(std::string_view key, std::vector<std::string>& out, Presence presence) const {
    if (auto* v = Typed(key, IsTexts, "an array of texts", presence))
        out = v->get<std::vector<std::string>>();
}

void JsonFields::Integers(std::string_view key, std::vector<int32_t>& out, Presence presence) const {
    if (auto* v = Typed(key, IsInt32s, "an array of whole numbers from -2147483648 to 2147483647", presence))
        out = v->get<std::vector<int32_t>>();
}

// An absent optional section gives nullopt, while an empty object gives a reader without keys. The
// reader points into this object's JSON.
std::optional<JsonFields> JsonFields::Section(std::string_view key, std::initializer_list<std::string_view> known,
                                              Presence presence) const {
    const Json* v = Typed(key, IsObject, "an object", presence);
    if (!v)
        return std::nullopt;
    return Nested(*v, Path(key), known);
}

// An absent optional key and an empty array both give an empty list.
std::vector<JsonFields> JsonFields::Objects(std::string_view key, std::initializer_list<std::string_view> known,
                                            Presence presence) const {
    std::vector<JsonFields> objects;
    const Json* v = Typed(key, IsArray, "an array", presence);
    if (!v)
        return objects;
    for (std::size_t i = 0; i < v->size(); ++i) {
        // The path keeps the position in the source array even when elements are dropped: in
        // Lenient mode [{}, 5, {}] under "items" yields readers for items[0] and items[2].
        const std::string path = Path(key) + "[" + std::to_string(i) + "]";
        if ((*v)[i].is_object())
            objects.push_back(Nested((*v)[i], path, known));
        else
            Mistyped(path, "an object");
    }
    return objects;
}

} // namespace engine
