#pragma once
// UI elements are placed by a RectTransform: elements that need one give their object one when it has a plain
// Transform (keeping its position, rotation and scale).
#include "engine/ui/RectTransform.h"

namespace engine {

class SceneObject;

RectTransform& RequireRectTransform(SceneObject& object);

} // namespace engine
