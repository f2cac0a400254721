#pragma once
// A UI text: the characters, the font and its size. Nothing draws it yet.
#include "engine/ui/Graphic.h"

#include <memory>
#include <string>

namespace engine {

class Font;

class Text final : public Graphic {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    const std::shared_ptr<Font>& font() const { return font_; }
    void SetFont(std::shared_ptr<Font> font) { font_ = std::move(font); }
    // The font a template names, for the code that instantiates it to resolve.
    const std::string& fontName() const { return fontName_; }
    int fontSize() const { return fontSize_; }
    void SetFontSize(int size) { fontSize_ = size; }

    // Template settings: those of Graphic, "text", "font" (a name), "fontSize".
    void Configure(const TemplateSettings& settings);

private:
    std::string text_;
    std::shared_ptr<Font> font_;
    std::string fontName_;
    int fontSize_ = 14;
};

} // namespace engine
