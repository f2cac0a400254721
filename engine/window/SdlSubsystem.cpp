/*
 * Pairs each successful SDL_InitSubSystem with one SDL_QuitSubSystem; SDL counts them, so holders
 * of the same flags may overlap.
 */
#include "engine/window/SdlSubsystem.h"

#include <SDL.h>

namespace engine {

std::unique_ptr<SdlSubsystem> SdlSubsystem::Start(unsigned flags, std::string* error) {
    if (SDL_InitSubSystem(flags) != 0) {
        if (error)
            *error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<SdlSubsystem>(new SdlSubsystem(flags));
}

SdlSubsystem::~SdlSubsystem() {
    SDL_QuitSubSystem(flags_);
}

} // namespace engine
