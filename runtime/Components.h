#pragma once
// Registers the runtime's component types with an engine's component registry, so that scene files and
// templates can name them.
namespace engine {
class ComponentRegistry;
}

namespace resident {

void RegisterComponents(engine::ComponentRegistry& registry);

} // namespace resident
