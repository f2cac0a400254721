#pragma once
// A UI image showing a whole texture (a render texture, a video frame, a downloaded picture).
#include "engine/ui/Graphic.h"

#include <memory>
#include <string>

namespace engine {

class Texture;

class RawImage final : public Graphic {
public:
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    void SetTexture(std::shared_ptr<Texture> texture) { texture_ = std::move(texture); }
    // The texture a template names, for the code that instantiates it to resolve.
    const std::string& textureName() const { return textureName_; }

    // Template settings: those of Graphic, "texture" (a name).
    void Configure(const TemplateSettings& settings);

private:
    std::shared_ptr<Texture> texture_;
    std::string textureName_;
};

} // namespace engine
