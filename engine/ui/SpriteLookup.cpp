/*
 * Turns a sprite name into a sprite by asking the resources, then the live sources, until one
 * returns non-null.
 */
#include "engine/ui/SpriteLookup.h"

#include "engine/bundle/Resources.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/media/Sprite.h"

#include <string>

namespace engine {

SpriteLookup& SpriteLookup::Current() {
    return Engine::Current().Extension<SpriteLookup>();
}

// The list holds a weak pointer and the subscription the owning one, so dropping the subscription
// expires the source.
Subscription SpriteLookup::AddSource(Source source) {
    auto slot = std::make_shared<Source>(std::move(source));
    sources_.push_back(slot);
    return Subscription(std::move(slot));
}

std::shared_ptr<Sprite> SpriteLookup::Find(std::string_view name) {
    if (auto sprite = Resources::Current().Load<Sprite>(name))
        return sprite;
    std::erase_if(sources_, [](const auto& w) { return w.expired(); });
    // A copy: a source may add or drop sources while it is asked.
    const auto sources = sources_;
    // Locking keeps a source alive through its own call, even if that call drops its subscription.
    for (const auto& weak : sources)
        if (auto source = weak.lock())
            if (auto sprite = (*source)(name))
                return sprite;
    Log::Warning("SpriteLookup: no sprite \"" + std::string(name) + "\" in Resources or the loaded bundles");
    return nullptr;
}

} // namespace engine
