// Game-logic modules that fail to start the ways a bad release does, one build per fault (the build defines
// FAULTY_LOGIC_<fault>): the entry point throws, aborts, crashes or never returns, or the entry returns and
// the next page's behaviour crashes on its first frame. One more is a good release that starts slowly
// (FAULTY_LOGIC_held): its entry waits while the file P/hold exists, then its next page runs well. Like the
// sample's module they link against nothing.
#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

[[maybe_unused]] void Crash() {
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// The next page's behaviour of a release that passes its entry and crashes once the page is up.
class CrashingPage : public engine::Behaviour {
protected:
    void Update() override { Crash(); }
};

class QuietPage : public engine::Behaviour {};

} // namespace

extern "C" void HotModuleRegister(engine::ComponentRegistry& registry) {
#if defined(FAULTY_LOGIC_throw)
    (void)registry;
    throw std::runtime_error("the faulty release cannot start");
#elif defined(FAULTY_LOGIC_abort)
    (void)registry;
    std::abort();
#elif defined(FAULTY_LOGIC_crash)
    (void)registry;
    Crash();
#elif defined(FAULTY_LOGIC_hang)
    (void)registry;
    for (;;)
        ::pause();
#elif defined(FAULTY_LOGIC_held)
    const std::string hold = engine::Application::Current().persistentDataPath() + "/hold";
    while (::access(hold.c_str(), F_OK) == 0)
        ::usleep(1000);
    registry.Register<QuietPage>("NextPage");
#else
    registry.Register<CrashingPage>("NextPage");
#endif
}
