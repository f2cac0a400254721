#pragma once
// What the launch page tells the program running it: how full its progress bar is, the moment the next page
// has been created, and whether the hand-over to the game logic failed. One record per engine; the launch
// page fills it in.
//
//   auto& launch = resident::LaunchSignals::Current();
//   engine::Subscription s = launch.nextPageCreated.Subscribe([&](engine::SceneObject&) { done = true; });
//   DrawBar(launch.fillAmount());
#include "engine/core/Event.h"
#include "engine/core/Ref.h"

namespace engine {
class Image;
class SceneObject;
} // namespace engine

namespace resident {

struct LaunchSignals {
    // Raised once, with the new page, right after the launch created it.
    engine::Event<engine::SceneObject&> nextPageCreated;
    bool nextPageDone = false;
    // The next page's bundle or its template is missing: the launch page stays, nothing further happens.
    bool nextPageFailed = false;
    // The loader ran and the game-logic module is not running: a file missing or unreadable, or refused.
    bool gameLogicFailed = false;
    // The launch page's progress bar, while there is one.
    engine::Ref<engine::Image> progress;

    // The bar's fill amount, 0 while there is no bar.
    float fillAmount() const;

    // The running engine's record.
    static LaunchSignals& Current();
};

} // namespace resident
