#pragma once
// The messenger's companion component on the object "MessengerHelper": kept across scene changes, and
// clearing the non-permanent names when it is disabled (at shutdown, or when its object goes).
#include "engine/core/Component.h"

namespace resident {

class MessengerHelper : public engine::Behaviour {
protected:
    void Awake() override;
    void OnDisable() override;
};

} // namespace resident
