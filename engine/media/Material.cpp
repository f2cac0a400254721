/*
 * Keeps a map from property name to shared texture in which null is never stored: setting null
 * removes the entry, so a missing entry is the only form of unset.
 */
#include "engine/media/Material.h"

#include "engine/media/Texture.h"

namespace engine {

void MaterialPropertyBlock::SetTexture(std::string_view property, std::shared_ptr<Texture> texture) {
    if (!texture) {
        if (auto it = textures_.find(property); it != textures_.end())
            textures_.erase(it);
        return;
    }
    textures_.insert_or_assign(std::string(property), std::move(texture));
}

std::shared_ptr<Texture> MaterialPropertyBlock::GetTexture(std::string_view property) const {
    auto it = textures_.find(property);
    return it == textures_.end() ? nullptr : it->second;
}

} // namespace engine
