/*
 * Reads a text's characters, font name and size from template settings, after those shared by
 * graphics.
 */
#include "engine/ui/Text.h"

#include "engine/core/Template.h"

namespace engine {

void Text::Configure(const TemplateSettings& s) {
    Graphic::Configure(s);
    text_ = s.GetString("text", text_);
    fontName_ = s.GetString("font", fontName_);
    fontSize_ = static_cast<int>(s.GetNumber("fontSize", fontSize_));
}

} // namespace engine
