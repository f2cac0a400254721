/*
 * Turns the names and numbers of an emitter description into Particle2DConfig fields through one
 * constant table. Each row ties a name to a setter that converts units or limits the value where
 * the field needs it. FindKey picks a row by its flat key, ParseNumber makes the float a setter
 * takes, and LoadXml accepts only text with a single root element. Bad input is reported through
 * the return value: a null pointer, an empty optional or an error message.
 */
#include "runtime/kit/particles/ParticleDescription.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <numbers>

namespace resident::particle_description {
namespace {

using Config = Particle2DConfig;
using engine::Color;

constexpr double kRadiansPerDegree = std::numbers::pi / 180;
constexpr float kShortestLife = 0.01f;

// Clamps before the cast, because converting a floating-point value outside the int range is
// undefined: 3e9 becomes 2147483647. The limits are compared as double, which holds both exactly,
// while a float would round the upper one to 2147483648.
int ToInt(double value) {
    return static_cast<int>(std::clamp<double>(value, INT_MIN, INT_MAX));
}

// The field is a template argument, so each instantiation is a plain function with one common
// signature, which is what lets the table hold them all.
template <float Config::*field> void Set(Config& c, float v) {
    c.*field = v;
}
// The descriptions measure these angles in degrees the other way round.
template <float Config::*field> void SetTurned(Config& c, float v) {
    // 90 degrees is stored as about -1.5708. The product is taken in double and narrowed once.
    c.*field = static_cast<float>(v * -kRadiansPerDegree);
}
// Keeps the sign, unlike SetTurned: 180 is stored as about 3.1416.
template <float Config::*field> void SetRadians(Config& c, float v) {
    c.*field = static_cast<float>(v * kRadiansPerDegree);
}
// Two member pointers select the colour and then its channel, so writing red leaves green, blue
// and alpha as they were.
template <Color Config::*colour, float Color::*channel> void SetChannel(Config& c, float v) {
    (c.*colour).*channel = v;
}

void SetEmitterType(Config& c, float v) {
    // Drops the fraction before the cast, so 1.9 gives 1, RADIAL, and 0.5 gives 0, GRAVITY.
    c.emitterType = static_cast<EmitterType>(ToInt(std::trunc(v)));
}
void SetMaxParticles(Config& c, float v) {
    // Rounds down, not towards zero: 99.7 gives 99 and -0.5 gives -1. The capacity bound is not
    // applied here.
    c.maxParticles = ToInt(std::floor(v));
}
void SetLifespan(Config& c, float v) {
    // A life of 0 or below is raised to 0.01 seconds; the variance is set separately and has no
    // such floor.
    c.lifespan = std::max(v, kShortestLife);
}
// Looping is the default; only a duration of 0 or less touches the flag.
void SetDuration(Config& c, float v) {
    // The duration is stored as given, even when negative: -1 leaves defaultDuration at -1 and
    // turns looping on.
    c.defaultDuration = v;
    if (v <= 0)
        c.isLooop = true;
}

// The flat key is the second name plus the third, as in gravity and x for gravityx, except where
// the third is just value or the second is already the whole key. Names are in lower case and
// matched exactly, so a new row must be too. Each row writes one field or channel, apart from
// duration, which can also set the looping flag.
constexpr Setting kSettings[] = {
    {"emittertype", "emittertype", "value", SetEmitterType},
    {"maxparticles", "maxparticles", "value", SetMaxParticles},
    {"sourcepositionvariancex", "sourcepositionvariance", "x", Set<&Config::emitterXVariance>},
    {"sourcepositionvariancey", "sourcepositionvariance", "y", Set<&Config::emitterYVariance>},
    {"duration", "duration", "value", SetDuration},
    {"particlelifespan", "particlelifespan", "value", SetLifespan},
    {"particlelifespanvariance", "particlelifespanvariance", "value", Set<&Config::lifespanVariance>},
    {"startparticlesize", "startparticlesize", "value", Set<&Config::startSize>},
    {"startparticlesizevariance", "startparticlesizevariance", "value", Set<&Config::startSizeVariance>},
    {"finishparticlesize", "finishparticlesize", "value", Set<&Config::endSize>},
    {"finishparticlesizevariance", "finishparticlesizevariance", "value", Set<&Config::endSizeVariance>},
    {"angle", "angle", "value", SetTurned<&Config::emitAngle>},
    {"anglevariance", "anglevariance", "value", SetTurned<&Config::emitAngleVariance>},
    {"rotationstart", "rotationstart", "value", SetTurned<&Config::startRotation>},
    {"rotationstartvariance", "rotationstartvariance", "value", SetTurned<&Config::startRotationVariance>},
    {"rotationend", "rotationend", "value", SetTurned<&Config::endRotation>},
    {"rotationendvariance", "rotationendvariance", "value", SetTurned<&Config::endRotationVariance>},
    {"speed", "speed", "value", Set<&Config::speed>},
    {"speedvariance", "speedvariance", "value", Set<&Config::speedVariance>},
    {"gravityx", "gravity", "x", Set<&Config::gravityX>},
    {"gravityy", "gravity", "y", Set<&Config::gravityY>},
    {"radialacceleration", "radialacceleration", "value", Set<&Config::radialAcceleration>},
    {"radialaccelvariance", "radialaccelvariance", "value", Set<&Config::radialAccelerationVariance>},
    {"tangentialacceleration", "tangentialacceleration", "value", Set<&Config::tangentialAcceleration>},
    {"tangentialaccelvariance", "tangentialaccelvariance", "value", Set<&Config::tangentialAccelerationVariance>},
    {"maxradius", "maxradius", "value", Set<&Config::maxRadius>},
    {"maxradiusvariance", "maxradiusvariance", "value", Set<&Config::maxRadiusVariance>},
    {"minradius", "minradius", "value", Set<&Config::minRadius>},
    {"minradiusvariance", "minradiusvariance", "value", Set<&Config::minRadiusVariance>},
    {"rotatepersecond", "rotatepersecond", "value", SetRadians<&Config::rotatePerSecond>},
    {"rotatepersecondvariance", "rotatepersecondvariance", "value", SetRadians<&Config::rotatePerSecondVariance>},
    {"startcolorred", "startcolor", "red", SetChannel<&Config::startColor, &Color::r>},
    {"startcolorgreen", "startcolor", "green", SetChannel<&Config::startColor, &Color::g>},
    {"startcolorblue", "startcolor", "blue", SetChannel<&Config::startColor, &Color::b>},
    {"startcoloralpha", "startcolor", "alpha", SetChannel<&Config::startColor, &Color::a>},
    {"startcolorvariancered", "startcolorvariance", "red", SetChannel<&Config::startColorVariance, &Color::r>},
    {"startcolorvariancegreen", "startcolorvariance", "green", SetChannel<&Config::startColorVariance, &Color::g>},
    {"startcolorvarianceblue", "startcolorvariance", "blue", SetChannel<&Config::startColorVariance, &Color::b>},
    {"startcolorvariancealpha", "startcolorvariance", "alpha", SetChannel<&Config::startColorVariance, &Color::a>},
    {"finishcolorred", "finishcolor", "red", SetChannel<&Config::endColor, &Color::r>},
    {"finishcolorgreen", "finishcolor", "green", SetChannel<&Config::endColor, &Color::g>},
    {"finishcolorblue", "finishcolor", "blue", SetChannel<&Config::endColor, &Color::b>},
    {"finishcoloralpha", "finishcolor", "alpha", SetChannel<&Config::endColor, &Color::a>},
    {"finishcolorvariancered", "finishcolorvariance", "red", SetChannel<&Config::endColorVariance, &Color::r>},
    {"finishcolorvariancegreen", "finishcolorvariance", "green", SetChannel<&Config::endColorVariance, &Color::g>},
    {"finishcolorvarianceblue", "finishcolorvariance", "blue", SetChannel<&Config::endColorVariance, &Color::b>},
    {"finishcolorvariancealpha", "finishcolorvariance", "alpha", SetChannel<&Config::endColorVariance, &Color::a>},
};

constexpr std::string_view kNotWellFormed = "not well-formed XML: ";

// A fixed set of four characters, so the result does not depend on the locale as std::isspace
// would.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::span<const Setting> Settings() {
    return kSettings;
}

// Compares exactly, so a key in mixed case has to go through Lower first. The pointer refers to
// the constant table and stays valid for the whole run; an unknown key gives null.
const Setting* FindKey(std::string_view key) {
    auto it = std::find_if(std::begin(kSettings), std::end(kSettings), [&](const Setting& s) { return s.key == key; });
    return it == std::end(kSettings) ? nullptr : &*it;
}

std::optional<float> ParseNumber(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    // Index of the first character after an optional sign. For "-5" it is 1; for "+-5" it is also
    // 1, but the character there is a second minus, so the text is refused.
    std::size_t first = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // from_chars would also take "nan", "inf" and a second sign after "+".
    if (first >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '.'))
        return std::nullopt;
    // from_chars accepts a leading minus but not a plus, so the plus has to go.
    if (text[0] == '+')
        text.remove_prefix(1);
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12px" stops at the p and fails, as do a lone "." and
    // "1e40", which is too large for a float.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Changes only ASCII letters, whatever the locale, so the bytes of UTF-8 characters pass
    // through untouched.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Returns nothing on success and the error message on failure, so a filled optional means the
// document must not be used. load_buffer works on its own copy, so text need not outlive the call.
std::optional<std::string> LoadXml(pugi::xml_document& document, std::string_view text, unsigned options) {
    // With parse_fragment pugixml keeps text at the top level and accepts input without a root
    // element, which leaves both cases to the loop below to report.
    pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), options | pugi::parse_fragment);
    if (!parsed)
        return std::string(kNotWellFormed) + parsed.description() + " at offset " + std::to_string(parsed.offset);
    int roots = 0;
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            return std::string(kNotWellFormed) + "text outside the root element";
        // Adds 1 for an element and 0 for other nodes such as comments or a declaration. Empty
        // input ends with 0 and "<a/><b/>" with 2, and both are refused.
        roots += node.type() == pugi::node_element;
    }
    if (roots != 1)
        return std::string(kNotWellFormed) + std::to_string(roots) + " root elements";
    return std::nullopt;
}

} // namespace resident::particle_description
