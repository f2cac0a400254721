#pragma once
// The one checker for names and paths that come from outside (version-file lines, archive entry names, app
// and pack names, the launch configuration's sub-app lists): whatever it accepts stays below the directory
// it is joined to and names one place only.
//
//   IsSafeName("room1")                 // an app name: one component
//   IsSafeRelativePath("room1/a.bndl")  // a version-file path
//   NormalRelativePath("./room1//a")    // an archive entry as it lands: "room1/a"
#include <optional>
#include <string>
#include <string_view>

namespace resident {

// One path component: not empty, not "." or "..", no "/" or "\" and no NUL character.
bool IsSafeName(std::string_view name);

// Components separated by "/" or "\" (an archive made on Windows is judged as it would unpack there), each
// a safe name; one trailing separator (a folder) is allowed. So no absolute path, no "..", and no "." or
// empty component that would let two different texts name the same file.
bool IsSafeRelativePath(std::string_view path);

// An archive entry's name as the path it lands at: "/"-separated, "." and empty components dropped (tools
// write "./a" and "a//b"); nullopt for an absolute name, a ".." component, a NUL character, or a name that
// names the folder itself.
std::optional<std::string> NormalRelativePath(std::string_view path);

} // namespace resident
