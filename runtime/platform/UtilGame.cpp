// Util: the game-facing state and audio operations.
#include "runtime/platform/Util.h"

#include "runtime/assets/SQLite.h"
#include "runtime/kit/AudioManager.h"

namespace resident {
namespace {

SQLiteExtension::SQLite& Store() { return SQLiteExtension::SQLite::Instance(); }

} // namespace

bool Util::gGetAudioIsOn() { return Store().GetValue(MainTable, AudioToggleKey, true); }

// Storing the switch changes no sound by itself, so both volumes are set as well. Switching on
// sets them to 1, not to whatever level they had before.
void Util::gSetAudio(bool isOn) {
    Store().SetValue(MainTable, AudioToggleKey, isOn);
    auto* audio = AudioManager::Instance();
    audio->volume(isOn ? 1.0f : 0.0f);
    audio->bgMusicVolume(isOn ? 1.0f : 0.0f);
}

} // namespace resident
