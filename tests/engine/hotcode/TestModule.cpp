// A tiny game-logic module: one behaviour type that says hello when it wakes.
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

namespace {

class NextPage : public engine::Behaviour {
protected:
    void Awake() override { engine::Log::Info("NextPage: the game logic runs"); }
};

} // namespace

extern "C" void HotModuleRegister(engine::ComponentRegistry& registry) {
    registry.Register<NextPage>("NextPage");
}
