/*
 * Accepts null, so empty handles can be released without a test.
 */
#include "engine/core/Weak.h"

namespace engine::detail {

void ReleaseCell(WeakCell* cell) {
    if (cell && --cell->refs == 0)
        delete cell;
}

} // namespace engine::detail
