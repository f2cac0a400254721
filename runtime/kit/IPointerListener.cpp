/*
 * Publishes the callback lists by name and finds or adds an object's listener, so that separate
 * callers of Get add their handlers to the same lists.
 */
#include "runtime/kit/IPointerListener.h"

#include "engine/core/SceneObject.h"

namespace resident {

IPointerListener::IPointerListener() {
    Expose("OnClick", OnClick);
    Expose("OnDown", OnDown);
    Expose("OnEnter", OnEnter);
    Expose("OnExit", OnExit);
    Expose("OnUp", OnUp);
    Expose("OnDragging", OnDragging);
}

IPointerListener* IPointerListener::Get(engine::SceneObject& go) {
    if (auto* listener = go.GetComponent<IPointerListener>())
        return listener;
    return go.AddComponent<IPointerListener>();
}

} // namespace resident
