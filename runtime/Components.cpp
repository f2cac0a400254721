#include "runtime/Components.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "runtime/launch/ConsoleToSceen.h"
#include "runtime/launch/LoadDll.h"

namespace resident {

void RegisterComponents(engine::ComponentRegistry& registry) {
    registry.Register("ConsoleToSceen", [](engine::SceneObject& object, const engine::TemplateSettings& s) {
        object.AddComponent<ConsoleToSceen>()->fontSize = static_cast<int>(s.GetNumber("fontSize", 15));
    });
    registry.Register<LoadDll>("LoadDll");
}

} // namespace resident
