/*
 * Keeps its object alive across scene loads and empties the messenger's non-permanent names once
 * disabled.
 */
#include "runtime/platform/MessengerHelper.h"

#include "engine/core/SceneObject.h"
#include "runtime/platform/Messenger.h"

namespace resident {

void MessengerHelper::Awake() {
    gameObject().DontDestroyOnLoad();
}

void MessengerHelper::OnDisable() {
    Messenger::Cleanup();
}

} // namespace resident
