// The display loader of startup_bench's reference build of the player: the same player with no window or
// picture code at all, which a headless launch of the real player is measured against.
#include "apps/player/Display.h"

namespace player {

std::unique_ptr<DisplayModule> DisplayModule::Load(std::string* error) {
    *error = "this build has no window or pictures";
    return nullptr;
}

// No module is ever opened.
void DisplayModule::Close::operator()(void*) const {}

} // namespace player
