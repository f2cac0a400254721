#pragma once
// Turns one entry's payload into its asset object: a Texture2D, SpriteSheet, AudioClip, TextAsset,
// TemplateAsset, Font or AssetBundleManifest. Touches no engine state, so workers and tools may call it.
#include "engine/bundle/BundleFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AssetObject;

// nullptr, with *error set, when the payload does not decode as that type.
std::shared_ptr<AssetObject> DecodeEntry(EntryType type, std::vector<uint8_t> payload, std::string name,
                                         std::string* error);

} // namespace engine
