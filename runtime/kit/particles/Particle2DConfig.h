#pragma once
// The settings of a 2D particle emitter, and the outcome of reading them from an emitter description.
// Angles are in radians, times in seconds, sizes in pixels of the particle image, colours 0..1.
//
// The record is plain: the capacity bound and the emission rate it implies are the emitter's business, so
// maxParticles keeps whatever was asked for (20000, or -1).
#include "engine/core/Math.h"
#include "runtime/kit/particles/ColorGradient.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace engine {
class Sprite;
class Texture;
} // namespace engine

namespace resident {

enum class EmitterType { GRAVITY = 0, RADIAL = 1 };

struct Particle2DConfig {
    // The particle image: a sprite (a rectangle of its texture), or a whole texture.
    std::shared_ptr<engine::Sprite> sprite;
    std::shared_ptr<engine::Texture> texture;
    // The image file a description names (its own letter case kept), for loading the texture by name.
    std::string textureName;
    EmitterType emitterType = EmitterType::GRAVITY;
    int maxParticles = 500;
    float emitterXVariance = 0, emitterYVariance = 0;
    float defaultDuration = 1;
    bool isLooop = true;
    float lifespan = 2, lifespanVariance = 1.9f;
    float startSize = 70, startSizeVariance = 49.53f;
    float endSize = 10, endSizeVariance = 5;
    float emitAngle = -4.7123f, emitAngleVariance = -0.0349f;
    float startRotation = 0, startRotationVariance = 0;
    bool enableEndRotation = true;
    float endRotation = 0, endRotationVariance = 0;
    float speed = 100, speedVariance = 30;
    float gravityX = 0, gravityY = 0;
    float radialAcceleration = 0, radialAccelerationVariance = 0;
    float tangentialAcceleration = 0, tangentialAccelerationVariance = 0;
    float maxRadius = 100, maxRadiusVariance = 0;
    float minRadius = 0, minRadiusVariance = 0;
    float rotatePerSecond = 0, rotatePerSecondVariance = 0;
    engine::Color startColor{1, 0.3593508f, 0, 0.61960787f};
    engine::Color startColorVariance{0, 0, 0, 0};
    engine::Color endColor{1, 0.3593508f, 0, 1};
    engine::Color endColorVariance{0, 0, 0, 0};
    bool enableLifeColor = false;
    ColorGradient lifeColors;

    friend bool operator==(const Particle2DConfig&, const Particle2DConfig&) = default;
};

// Either a whole configuration or the reason there is none; never a half-read one.
class ParticleConfigResult {
public:
    ParticleConfigResult(Particle2DConfig config) : value_(std::move(config)) {}
    static ParticleConfigResult Failure(std::string error) { return ParticleConfigResult(std::move(error)); }

    bool ok() const { return std::holds_alternative<Particle2DConfig>(value_); }
    explicit operator bool() const { return ok(); }
    // Only when ok(); throws std::bad_variant_access otherwise.
    const Particle2DConfig& config() const { return std::get<Particle2DConfig>(value_); }
    // Empty when ok().
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<std::string>(value_);
    }

private:
    explicit ParticleConfigResult(std::string error) : value_(std::move(error)) {}
    std::variant<Particle2DConfig, std::string> value_;
};

} // namespace resident
