/*
 * Turns a property list into a Particle2DConfig by walking the children of plist/dict and pairing
 * each known key with the node right after it. Numbers go through the shared settings table, while
 * the texture's file name is stored as written. The first bad pair ends the read with a failure.
 */
#include "runtime/kit/particles/PlistConfig.h"

#include "runtime/kit/particles/ParticleDescription.h"

#include <pugixml.hpp>

namespace resident {
namespace {

using namespace particle_description;

constexpr std::string_view kKey = "key";
constexpr std::string_view kTextureKey = "texturefilename";

// Property lists measure these three angles from the other end of the circle.
bool IsMirroredAngle(std::string_view key) {
    return key == "angle" || key == "rotationstart" || key == "rotationend";
}

} // namespace

ParticleConfigResult PlistConfig::ParsePlistConfig(std::string_view plist) {
    pugi::xml_document document;
    if (auto error = LoadXml(document, plist, pugi::parse_default))
        return ParticleConfigResult::Failure(*error);
    pugi::xml_node dict = document.child("plist").child("dict");
    if (!dict)
        return ParticleConfigResult::Failure("no \"plist/dict\" element");

    Particle2DConfig config;
    for (pugi::xml_node node : dict.children()) {
        // Value elements are passed over here as well, so the walk need not skip them after a
        // pair.
        if (node.type() != pugi::node_element || Lower(node.name()) != kKey)
            continue;
        const std::string key = Lower(node.child_value());
        const Setting* setting = FindKey(key);
        if (!setting && key != kTextureKey)
            continue;
        // The direct neighbour is enough: parse_default drops comments and blank text between key
        // and value.
        pugi::xml_node value = node.next_sibling();
        if (value.type() != pugi::node_element)
            return ParticleConfigResult::Failure("key " + Quoted(key) + " has no value element");
        std::string_view text = value.child_value();
        if (!setting) {
            config.textureName = text;
            continue;
        }
        auto number = ParseNumber(text);
        if (!number)
            return ParticleConfigResult::Failure("key " + Quoted(key) + ": " + Quoted(text) + " is not a number");
        // A mirrored 90 becomes 270; 0 becomes 360 and is not wrapped.
        setting->apply(config, IsMirroredAngle(key) ? 360 - *number : *number);
    }
    return config;
}

} // namespace resident
