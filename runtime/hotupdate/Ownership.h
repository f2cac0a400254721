#pragma once
// Which paths below the persistent data directory P an app's version file and packs may write. An app owns
// its two folders, P/<app>/ and P/<app>raw/, and the code folder P/bytes/ (a sub-app's code pack unpacks
// there too); the main app's module and metadata images in P/bytes/ belong to the main app alone. Everything
// else is the runtime's own and never written by content: the key-value store, the preferences, every app's
// version file, the service caches, the analytics file, the install staging and kept folders, the boot
// health record.
//
//   if (!AppOwnsPath(app, "room1/a.bndl")) ... refuse the version file
#include <string_view>

namespace resident {

// Where an update stages its downloads and keeps its journal: P/<kStagingFolder>/<app>/.
inline constexpr std::string_view kStagingFolder = ".staging";
// Where an install keeps the version it replaced: P/<kPreviousFolder>/<app>/ (InstallJournal.h).
inline constexpr std::string_view kPreviousFolder = ".previous";
// Where the launch keeps its boot health record, crash reports and failed releases (BootHealth.h).
inline constexpr std::string_view kBootFolder = ".boot";

// Whether the app may write the file or folder at path, relative to P with "/" separators and already
// checked by IsSafeRelativePath (a trailing "/" names a folder).
bool AppOwnsPath(std::string_view app, std::string_view path);

// Whether path is the runtime's own or, for a sub-app, the main app's: a file directly in P, a folder the
// runtime keeps (staging, analytics, crash reports, remote configuration, the SDK's files), the main app's
// folders and code files. A pack unpacked into a folder the game names (the background job's) may write
// anything below that folder but these.
bool IsKeptFrom(std::string_view app, std::string_view path);

// A name that may be an app's: a safe name that is none of the runtime's own folders (P/bytes/, the staging
// folder) and not the main app's raw folder.
bool IsSafeAppName(std::string_view app);

} // namespace resident
