#pragma once
// Reads the property-list style of emitter descriptions: "plist/dict" holding <key> elements, each followed
// by its value element (<key>speed</key><real>100</real>). Keys match in any letter case; the root path
// must be in lower case. Settings the text does not name keep their defaults; unknown keys are ignored.
#include "runtime/kit/particles/Particle2DConfig.h"

#include <string_view>

namespace resident {

class PlistConfig {
public:
    // Fails for text that is not well-formed XML, no "plist/dict", a known key without a value element, or
    // a number that does not parse.
    static ParticleConfigResult ParsePlistConfig(std::string_view plist);
};

} // namespace resident
