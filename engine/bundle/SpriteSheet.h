#pragma once
// A sprite sheet: the sprites to cut from the texture of the same name, described in JSON:
//
//   {"sprites": [{"name": "ok", "x": 0, "y": 0, "width": 32, "height": 32,
//                 "pivot": [0.5, 0.5], "pixelsPerUnit": 100, "extrude": 0, "meshType": "Tight"}]}
//
// Rectangles are in texture pixels from the bottom left; pivot, pixelsPerUnit, extrude and meshType
// ("Tight" or "FullRect") may be left out (centre, 100, 0, "Tight").
#include "engine/core/Math.h"
#include "engine/media/AssetObject.h"
#include "engine/media/Sprite.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Texture2D;

class SpriteSheet final : public AssetObject {
public:
    struct Item {
        std::string name;
        Rect rect;
        Vector2 pivot{0.5f, 0.5f};
        float pixelsPerUnit = 100;
        uint32_t extrude = 0;
        SpriteMeshType meshType = SpriteMeshType::Tight;
    };

    // nullptr, with *error set, when the text is no sprite sheet description.
    static std::shared_ptr<SpriteSheet> Parse(std::string_view json, std::string name, std::string* error = nullptr);

    const std::vector<Item>& items() const { return items_; }
    // The sprites, in order; nullopt, with *error set, when a rectangle does not fit the texture.
    std::optional<std::vector<std::shared_ptr<Sprite>>> Cut(const std::shared_ptr<Texture2D>& texture,
                                                            std::string* error = nullptr) const;

protected:
    void Release() override { items_.clear(); }

private:
    SpriteSheet(std::string name, std::vector<Item> items) : AssetObject(std::move(name)), items_(std::move(items)) {}
    std::vector<Item> items_;
};

} // namespace engine
