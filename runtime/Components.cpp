/*
 * Fills the given registry with the names under which components can be created: the engine's UI
 * set, its video player and skeleton animation, then the runtime's own launch, asset and service
 * components. Most entries tie a name to a type and leave the creation to the registry;
 * ConsoleToSceen brings its own function because it takes a value from the template's settings. No
 * state is kept here.
 */
#include "runtime/Components.h"

#include "engine/anim/SkeletonAnimation.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/VideoPlayer.h"
#include "engine/ui/UiComponents.h"
#include "runtime/assets/AssetBundleManager.h"
#include "runtime/assets/DynamicAsset.h"
#include "runtime/assets/ResManager.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/launch/ConsoleToSceen.h"
#include "runtime/launch/LaunchPageManager.h"
#include "runtime/launch/LoadDll.h"
#include "runtime/launch/LoadingAnim.h"
#include "runtime/launch/PolicyGate.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/ButtonMessage.h"
#include "runtime/services/CrashReportInit.h"
#include "runtime/services/EventTipManager.h"
#include "runtime/services/ExtraToolManager.h"
#include "runtime/services/MoreGameButton.h"
#include "runtime/services/VitialManager.h"

namespace resident {

void RegisterComponents(engine::ComponentRegistry& registry) {
    engine::RegisterUiComponents(registry);
    registry.Register<engine::VideoPlayer>("VideoPlayer");
    registry.Register<engine::SkeletonAnimation>("SkeletonAnimation");
    // The function adds the component itself and then sets its font size: 15 when the template
    // gives none, and a fraction is cut off, so 18.7 becomes 18.
    registry.Register("ConsoleToSceen", [](engine::SceneObject& object, const engine::TemplateSettings& s) {
        object.AddComponent<ConsoleToSceen>()->fontSize = static_cast<int>(s.GetNumber("fontSize", 15));
    });
    registry.Register<LaunchPageManager>("LaunchPageManager");
    registry.Register<LoadDll>("LoadDll");
    registry.Register<LoadingAnim>("LoadingAnim");
    registry.Register<PolicyGate>("PolicyGate");
    // One placed by a scene claims the singleton as it wakes, so a later Instance() finds it
    // instead of creating another.
    registry.Register<AssetBundleManager>("AssetBundleManager");
    registry.Register<ResManager>("ResManager");
    registry.Register<DynamicAsset>("DynamicAsset");
    registry.Register<AudioManager>("AudioManager");
    registry.Register<AnalyticsManager>("AnalyticsManager");
    registry.Register<CrashReportInit>("CrashReportInit");
    registry.Register<ButtonMessage>("ButtonMessage");
    registry.Register<EventTipManager>("EventTipManager");
    registry.Register<VitialManager>("VitialManager");
    registry.Register<MoreGameButton>("MoreGameButton");
    registry.Register<ExtraToolManager>("ExtraToolManager");
}

} // namespace resident
