/*
 * Turns XML text into a Particle2DConfig. A lower-cased copy is parsed, then each child of the
 * root is matched against the shared settings table, its attributes are read as numbers and the
 * table's functions write them into a local configuration. The texture's name comes last, from a
 * second parse of the text as written. The first problem ends the read with a failure, and the
 * values applied so far go with the local configuration.
 */
#include "runtime/kit/particles/PexConfig.h"

#include "runtime/kit/particles/ParticleDescription.h"

#include <pugixml.hpp>

namespace resident {
namespace {

using namespace particle_description;

constexpr std::string_view kRoot = "particleemitterconfig";
constexpr std::string_view kTexture = "texture";
constexpr std::string_view kTextureName = "name";
// Comments and processing instructions are kept as nodes, which parse_default alone would drop, so
// that the walk over the root's children can reject them.
constexpr unsigned kOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

const char* NodeKind(pugi::xml_node_type type) {
    switch (type) {
    case pugi::node_comment:
        return "a comment";
    case pugi::node_pi:
        return "a processing instruction";
    default:
        return "text";
    }
}

// The whole text is lower-cased before it is read, file names too. The texture's name keeps its own letter
// case when the text as written parses as well.
std::string TextureNameAsWritten(std::string_view pex, std::string lowered) {
    pugi::xml_document document;
    // A returned reason means the text parses only in lower case, as with <Texture></texture>,
    // whose tags differ in case. The lower-cased name is then the best there is.
    if (LoadXml(document, pex, kOptions))
        return lowered;
    for (pugi::xml_node node : document.document_element().children())
        if (Lower(node.name()) == kTexture)
            for (pugi::xml_attribute attribute : node.attributes())
                if (Lower(attribute.name()) == kTextureName)
                    return attribute.value();
    return lowered;
}

} // namespace

ParticleConfigResult PexConfig::ParsePexConfig(std::string_view pex) {
    const std::string text = Lower(pex);
    pugi::xml_document document;
    if (auto error = LoadXml(document, text, kOptions))
        return ParticleConfigResult::Failure(*error);
    pugi::xml_node root = document.document_element();
    if (root.name() != kRoot)
        return ParticleConfigResult::Failure("no root element " + Quoted(kRoot));

    Particle2DConfig config;
    pugi::xml_node texture;
    for (pugi::xml_node node : root.children()) {
        if (node.type() != pugi::node_element)
            return ParticleConfigResult::Failure(Quoted(kRoot) + " holds " + NodeKind(node.type()) +
                                                 " where only elements may be");
        std::string_view name = node.name();
        if (name == kTexture && !texture)
            texture = node;
        // The loop runs on after a match because several settings can share one element: <gravity
        // x="0" y="-9"/> is applied once for each attribute.
        for (const Setting& setting : Settings()) {
            if (setting.element != name)
                continue;
            pugi::xml_attribute attribute = node.attribute(std::string(setting.attribute).c_str());
            if (!attribute)
                return ParticleConfigResult::Failure("element " + Quoted(name) + " lacks attribute " +
                                                     Quoted(setting.attribute));
            auto value = ParseNumber(attribute.as_string());
            if (!value)
                return ParticleConfigResult::Failure("element " + Quoted(name) + ": attribute " +
                                                     Quoted(setting.attribute) +
                                                     " is not a number: " + Quoted(attribute.as_string()));
            setting.apply(config, *value);
        }
    }
    // Without a texture element the handle is null; pugixml then gives an empty string, and
    // textureName keeps its default.
    if (std::string lowered = texture.attribute(std::string(kTextureName).c_str()).as_string(); !lowered.empty())
        config.textureName = TextureNameAsWritten(pex, std::move(lowered));
    return config;
}

} // namespace resident
