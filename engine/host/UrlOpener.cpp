/*
 * Each request is logged first, then appended to the list held by the current engine's UrlOpener
 * extension.
 */
#include "engine/host/UrlOpener.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace engine {

UrlOpener& UrlOpener::Current() {
    return Engine::Current().Extension<UrlOpener>();
}

void UrlOpener::OpenURL(const std::string& url) {
    Log::Info("OpenURL " + url);
    Current().opened_.push_back(url);
}

} // namespace engine
