/*
 * Fills the app's name and identifier once from the engine, which also holds the instance.
 */
#include "engine/sdk/ClientApp.h"

#include "engine/core/Engine.h"

namespace engine {

ClientApp::ClientApp(Engine& engine) : name_(DefaultName), appId_(engine.App().identifier()) {}

const ClientApp& ClientApp::DefaultInstance() {
    return Engine::Current().Extension<ClientApp>();
}

} // namespace engine
