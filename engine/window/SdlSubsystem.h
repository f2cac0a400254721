#pragma once
// SDL's subsystems for this process, started on first use and ended with the last user.
#include <memory>
#include <string>

namespace engine {

// Holds one SDL subsystem (SDL_INIT_VIDEO, SDL_INIT_AUDIO) for as long as it lives.
class SdlSubsystem {
public:
    // Null, with *error set, when SDL cannot start it.
    static std::unique_ptr<SdlSubsystem> Start(unsigned flags, std::string* error);
    ~SdlSubsystem();
    SdlSubsystem(const SdlSubsystem&) = delete;
    SdlSubsystem& operator=(const SdlSubsystem&) = delete;

private:
    explicit SdlSubsystem(unsigned flags) : flags_(flags) {}
    unsigned flags_;
};

} // namespace engine
