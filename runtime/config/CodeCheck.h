#pragma once
// The check an update runs before it installs code: whether what LoadDll would load from the files about to
// be in place loads at all. Every metadata image and the module must be present, carry a valid signature under
// the module key for this app, and the module's release must not be older than the highest this device has
// loaded (ModuleFiles::HighestLoadedRelease), so that an update never replaces working code with code the next
// launch refuses.
//
//   const engine::CodeTrust trust = resident::DeviceCodeTrust();   // main thread
//   // on any thread; locate: the staged copy of a file when the update brings one, else the installed file
//   std::string error;
//   if (!resident::CheckCodeBeforeInstall([&](const std::string& path) { return Staged(path); }, trust, &error))
//       FailUpdate(error);
#include "engine/hotcode/ModuleCheck.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace resident {

// The files LoadDll reads, relative to the persistent data directory: each metadata image and its signature in
// loading order, then the module and its signature ("bytes/HotLogic.dll.bytes", "bytes/HotLogic.dll.bytes.sig").
std::vector<std::string> CodeFilePaths();

// What code must satisfy on this device: the running HotCode's key, the app's bundle identifier and the highest
// module release loaded here. Main thread.
engine::CodeTrust DeviceCodeTrust();

// False with *error naming the file that fails and why. locate maps each path of CodeFilePaths() to the file to
// read. Any thread.
bool CheckCodeBeforeInstall(const std::function<std::filesystem::path(const std::string&)>& locate,
                            const engine::CodeTrust& trust, std::string* error);

} // namespace resident
