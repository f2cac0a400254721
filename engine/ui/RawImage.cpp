/*
 * Adds a texture name to the template settings shared by graphics.
 */
#include "engine/ui/RawImage.h"

#include "engine/core/Template.h"

namespace engine {

void RawImage::Configure(const TemplateSettings& s) {
    Graphic::Configure(s);
    textureName_ = s.GetString("texture", textureName_);
}

} // namespace engine
