#pragma once
// Where the sprite names of templates become sprites: the package's built-in resources first, then every
// source added here, in the order added (the runtime adds its loaded asset bundles). A name found nowhere
// gives one warning naming it. An engine extension; main thread only.
//
//   engine::Subscription source = engine::SpriteLookup::Current().AddSource(
//       [this](std::string_view name) { return FindInMyBundles(name); });
//   auto sprite = engine::SpriteLookup::Current().Find("ui/launch_bg");   // null, with a warning, when none
#include "engine/core/Event.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class Engine;
class Sprite;

class SpriteLookup {
public:
    using Source = std::function<std::shared_ptr<Sprite>(std::string_view name)>;

    explicit SpriteLookup(Engine&) {}
    static SpriteLookup& Current();

    // The source is asked until the subscription goes.
    [[nodiscard]] Subscription AddSource(Source source);
    std::shared_ptr<Sprite> Find(std::string_view name);

private:
    std::vector<std::weak_ptr<Source>> sources_;
};

} // namespace engine
