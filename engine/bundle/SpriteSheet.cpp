/*
 * Turns a JSON description into a list of items, and later that list into sprites of a given
 * texture. Parse checks the shape of the JSON and the range of its measures but not whether a
 * rectangle fits, since only Cut has the texture. Both are all or nothing: one bad sprite fails
 * the whole sheet. The order of the JSON array is kept throughout, and keys that Parse does not
 * look up are ignored.
 */
#include "engine/bundle/SpriteSheet.h"

#include "engine/media/Texture2D.h"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

using json = nlohmann::json;

// A number a float holds; far larger values are no pixel measure and could not be converted.
bool ToFloat(const json& value, float& out) {
    if (!value.is_number())
        return false;
    double v = value.get<double>();
    // Written as a negated range so that NaN fails as well.
    if (!(v >= -1e9 && v <= 1e9))
        return false;
    out = static_cast<float>(v);
    return true;
}

// False for a missing key as well as a bad value; out is then left as it was.
bool Number(const json& item, const char* key, float& out) {
    auto it = item.find(key);
    return it != item.end() && ToFloat(*it, out);
}

} // namespace

std::shared_ptr<SpriteSheet> SpriteSheet::Parse(std::string_view text, std::string name, std::string* error) {
    auto fail = [error](std::string why) -> std::shared_ptr<SpriteSheet> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // catches.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return fail("a sprite sheet is a JSON object");
    auto sprites = doc.find("sprites");
    if (sprites == doc.end() || !sprites->is_array())
        return fail("a sprite sheet needs a \"sprites\" array");
    std::vector<Item> items;
    // An empty array is valid and gives a sheet without sprites.
    for (const json& s : *sprites) {
        Item item;
        auto n = s.is_object() ? s.find("name") : s.end();
        if (!s.is_object() || n == s.end() || !n->is_string())
            return fail("every sprite needs a string \"name\"");
        item.name = n->get<std::string>();
        if (!Number(s, "x", item.rect.x) || !Number(s, "y", item.rect.y) || !Number(s, "width", item.rect.width) ||
            !Number(s, "height", item.rect.height))
            return fail("sprite " + item.name + " needs numeric \"x\", \"y\", \"width\" and \"height\"");
        // From here on the keys are optional: an absent one leaves the default of Item, but one
        // that is present and malformed is an error.
        if (auto p = s.find("pivot"); p != s.end()) {
            if (!p->is_array() || p->size() != 2 || !ToFloat((*p)[0], item.pivot.x) || !ToFloat((*p)[1], item.pivot.y))
                return fail("the pivot of sprite " + item.name + " must be [x, y]");
        }
        // Number cannot tell an absent key from a bad one, so contains is asked first.
        if (s.contains("pixelsPerUnit") && !Number(s, "pixelsPerUnit", item.pixelsPerUnit))
            return fail("the pixelsPerUnit of sprite " + item.name + " must be a number");
        if (auto e = s.find("extrude"); e != s.end()) {
            // Negative and fractional numbers are refused, even 2.0, which the JSON library holds
            // as a float.
            if (!e->is_number_unsigned())
                return fail("the extrude of sprite " + item.name + " must be a whole number");
            item.extrude = e->get<uint32_t>();
        }
        if (auto m = s.find("meshType"); m != s.end()) {
            // "Tight" needs no branch of its own because it is the default. A value that is not a
            // string equals neither name and is refused too.
            if (*m == "FullRect")
                item.meshType = SpriteMeshType::FullRect;
            else if (*m != "Tight")
                return fail("the meshType of sprite " + item.name + " must be \"Tight\" or \"FullRect\"");
        }
        items.push_back(std::move(item));
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<SpriteSheet>(new SpriteSheet(std::move(name), std::move(items)));
}

std::optional<std::vector<std::shared_ptr<Sprite>>> SpriteSheet::Cut(const std::shared_ptr<Texture2D>& texture,
                                                                     std::string* error) const {
    std::vector<std::shared_ptr<Sprite>> sprites;
    sprites.reserve(items_.size());
    for (auto& item : items_) {
        auto sprite = Sprite::Create(texture, item.rect, item.pivot, item.pixelsPerUnit, item.extrude, item.meshType);
        if (!sprite) {
            if (error)
                *error = "sprite " + item.name + " does not fit its texture";
            // The sprites made so far are dropped with the local vector, so the caller never sees
            // part of a sheet.
            return std::nullopt;
        }
        sprite->SetName(item.name);
        sprites.push_back(std::move(sprite));
    }
    return sprites;
}

} // namespace engine
