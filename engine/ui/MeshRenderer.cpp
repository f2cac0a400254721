/*
 * Reads a mesh renderer's sorting layer and order from template settings; absent keys keep current
 * values.
 */
#include "engine/ui/MeshRenderer.h"

#include "engine/core/Template.h"

namespace engine {

void MeshRenderer::Configure(const TemplateSettings& s) {
    sortingLayerName_ = s.GetString("sortingLayerName", sortingLayerName_);
    sortingOrder_ = static_cast<int>(s.GetNumber("sortingOrder", sortingOrder_));
}

} // namespace engine
