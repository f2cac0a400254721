#include "apps/player/Display.h"

#include <dlfcn.h>

namespace player {

std::unique_ptr<DisplayModule> DisplayModule::Load(std::string* error) {
    // Built and installed beside the player.
    std::error_code ec;
    const auto player = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return *error = "cannot find the player's own file: " + ec.message(), nullptr;
    const auto path = player.parent_path() / PLAYER_DISPLAY_MODULE;
    // Every symbol bound now: one the player does not provide is an error here, not a crash in the middle of
    // a run.
    Handle handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle)
        return *error = std::string("no window or pictures: ") + dlerror(), nullptr;
    const auto create = reinterpret_cast<decltype(&PlayerDisplayCreate)>(dlsym(handle.get(), kDisplayEntryPoint));
    if (!create)
        return *error = "no window or pictures: " + path.string() + " has no " + kDisplayEntryPoint, nullptr;
    std::unique_ptr<Display> display(create());
    return std::unique_ptr<DisplayModule>(new DisplayModule(std::move(handle), std::move(display)));
}

DisplayModule::DisplayModule(Handle handle, std::unique_ptr<Display> display)
    : handle_(std::move(handle)), display_(std::move(display)) {}

void DisplayModule::Close::operator()(void* handle) const {
    dlclose(handle);
}

} // namespace player
