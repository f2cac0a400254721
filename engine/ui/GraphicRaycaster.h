#pragma once
// Makes a canvas's elements targets of the pointer event system: hit tests look only at elements whose
// nearest enabled canvas carries an enabled GraphicRaycaster. A nested canvas without one hides its
// elements from the pointer.
#include "engine/core/Component.h"

namespace engine {

class GraphicRaycaster final : public Behaviour {};

} // namespace engine
