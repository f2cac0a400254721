#pragma once
// A material: a shader name and named texture properties ("_MainTex" is the main texture). A renderer's
// property block is the same kind of texture record, set on one renderer over its shared material.
#include "engine/media/AssetObject.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Texture;

inline constexpr std::string_view kMainTexture = "_MainTex";

class MaterialPropertyBlock {
public:
    // Setting null clears the property.
    void SetTexture(std::string_view property, std::shared_ptr<Texture> texture);
    // The texture of the property, null when it has none.
    std::shared_ptr<Texture> GetTexture(std::string_view property) const;
    void Clear() { textures_.clear(); }

private:
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures_;
};

class Material final : public AssetObject {
public:
    explicit Material(std::string shader = "Default") : shader_(std::move(shader)) {}

    const std::string& shader() const { return shader_; }

    void SetTexture(std::string_view property, std::shared_ptr<Texture> texture) {
        textures_.SetTexture(property, std::move(texture));
    }
    std::shared_ptr<Texture> GetTexture(std::string_view property) const { return textures_.GetTexture(property); }
    std::shared_ptr<Texture> mainTexture() const { return GetTexture(kMainTexture); }
    void SetMainTexture(std::shared_ptr<Texture> texture) { SetTexture(kMainTexture, std::move(texture)); }

protected:
    void Release() override { textures_.Clear(); }

private:
    std::string shader_;
    MaterialPropertyBlock textures_;
};

} // namespace engine
