// Game-logic modules that fail to start the ways a bad release does, one build per fault (the build defines
// FAULTY_LOGIC_<fault>): the entry point throws, aborts, crashes or never returns, or the entry returns and
// the next page's behaviour crashes on its first frame. Like the sample's module they link against nothing.
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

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
#else
    registry.Register<CrashingPage>("NextPage");
#endif
}
