#pragma once
// Draws a sprite in the scene (outside any canvas), tinted by a colour, sorted by layer and order.
#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <memory>
#include <string>

namespace engine {

class Sprite;
class TemplateSettings;

class SpriteRenderer final : public Behaviour {
public:
    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }
    // The sprite a template names, found through SpriteLookup when the template is configured.
    const std::string& spriteName() const { return spriteName_; }
    Color color() const { return color_; }
    void SetColor(Color color) { color_ = color; }
    const std::string& sortingLayerName() const { return sortingLayerName_; }
    void SetSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }

    // Template settings: "sprite" (a name), "color", "sortingLayerName", "sortingOrder".
    void Configure(const TemplateSettings& settings);

private:
    std::shared_ptr<Sprite> sprite_;
    std::string spriteName_;
    Color color_{};
    std::string sortingLayerName_ = "Default";
    int sortingOrder_ = 0;
};

} // namespace engine
