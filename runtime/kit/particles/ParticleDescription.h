#pragma once
// What the two emitter description readers share: the settings both formats carry and where each lands in
// the configuration, the number form, and a strict XML load. Used by PexConfig and PlistConfig only.
#include "runtime/kit/particles/Particle2DConfig.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

namespace resident::particle_description {

struct Setting {
    std::string_view key;       // property-list key
    std::string_view element;   // element style: the element
    std::string_view attribute; // and its attribute
    void (*apply)(Particle2DConfig& config, float value);
};

// In the order of the configuration's fields.
std::span<const Setting> Settings();
const Setting* FindKey(std::string_view key);

// A decimal number as a float: optional sign, digits with an optional fraction and exponent, blanks around
// it allowed. Not "NaN", "Infinity" or hexadecimal, and nothing outside the float range.
std::optional<float> ParseNumber(std::string_view text);

std::string Lower(std::string_view text);
// The text in double quotes, for error texts.
std::string Quoted(std::string_view text);

// Loads the text as one XML document; the reason when it is not well-formed. pugixml itself accepts several
// root elements and text beside the root, which XML does not.
std::optional<std::string> LoadXml(pugi::xml_document& document, std::string_view text, unsigned options);

} // namespace resident::particle_description
