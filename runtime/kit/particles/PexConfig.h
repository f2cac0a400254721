#pragma once
// Reads the element style of emitter descriptions: a root "particleEmitterConfig" whose child elements each
// carry one setting in attributes (<speed value="100"/>, <gravity x="0" y="-9"/>). Names match in any
// letter case. Settings the text does not name keep their defaults; unknown elements are ignored.
#include "runtime/kit/particles/Particle2DConfig.h"

#include <string_view>

namespace resident {

class PexConfig {
public:
    // Fails for text that is not well-formed XML, a missing root, a root child that is not an element, a
    // missing attribute, or a number that does not parse.
    static ParticleConfigResult ParsePexConfig(std::string_view pex);
};

} // namespace resident
