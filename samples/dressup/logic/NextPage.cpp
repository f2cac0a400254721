// The sample game's logic module, loaded by the launch page once start-up is done. Its one behaviour,
// "NextPage", runs on the page the launch hands over to: it builds the dress-up page (Wardrobe.h) as the
// content version describes it, counts the visits in the key-value store, plays the page's sound, tells the
// game through the messenger and logs what it did.
//
// The module is linked against nothing: the engine's and the runtime's symbols come from the player.
#include "Wardrobe.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "runtime/assets/SQLite.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/platform/Messenger.h"

#include <string>

namespace {

constexpr const char* kTable = "dressup";
constexpr const char* kVisitsKey = "next_page_visits";
constexpr const char* kShownEvent = "NextPageShown";
// Which build of the logic this is (the build sets it; the signature carries the same number).
constexpr int kRelease = DRESSUP_LOGIC_RELEASE;

class NextPage : public engine::Behaviour {
public:
    // Template settings: "contentVersion" (the content version the page came with), "sound" (a built-in
    // resource played when the page opens), "backgroundTop" and "backgroundBottom" (the background's
    // gradient), "items" (the wardrobe's items, by name).
    void Configure(const engine::TemplateSettings& settings) {
        contentVersion_ = settings.GetString("contentVersion", "?");
        sound_ = settings.GetString("sound");
        look_.backgroundTop = settings.GetColor("backgroundTop", look_.backgroundTop);
        look_.backgroundBottom = settings.GetColor("backgroundBottom", look_.backgroundBottom);
        look_.items = settings.GetStrings("items");
        look_.contentVersion = contentVersion_;
    }

protected:
    // On waking, so that the page has done its work by the end of the frame that creates it.
    void Awake() override {
        dressup::BuildPage(gameObject(), look_);
        onShown_ = resident::Messenger::AddListener(kShownEvent, [](int visits) {
            engine::Log::Info("NextPage>>> " + std::string(kShownEvent) + " received, visit " + std::to_string(visits));
        });
        auto& db = SQLiteExtension::SQLite::Instance();
        const int visits = db.GetValue(kTable, kVisitsKey, 0) + 1;
        db.SetValue(kTable, kVisitsKey, visits);
        if (!sound_.empty())
            resident::AudioManager::Instance()->PlaySoundEffect(sound_, 1, 0, false);
        engine::Log::Info("NextPage>>> the game logic runs: content version " + contentVersion_ + ", visit " +
                          std::to_string(visits) + ", sound " + (sound_.empty() ? "none" : sound_) +
                          ", logic release " + std::to_string(kRelease));
        resident::Messenger::DispatchEvent<int>(kShownEvent, visits);
    }

    // The handler's code lives in this module, which is unloaded after the scene's objects are gone.
    void OnDestroy() override {
        if (onShown_)
            resident::Messenger::RemoveListener(kShownEvent, onShown_);
    }

private:
    std::string contentVersion_;
    std::string sound_;
    dressup::PageLook look_{{1, 0.85f, 0.92f, 1}, {1, 1, 1, 1}, {}, {}};
    resident::Messenger::Listener<int> onShown_;
};

} // namespace

extern "C" void HotModuleRegister(engine::ComponentRegistry& registry) {
    registry.Register<NextPage>("NextPage");
}
