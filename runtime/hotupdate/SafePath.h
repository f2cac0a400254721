#pragma once
// The one test for paths that come from outside (version-file lines, archive entry names, app names): such
// a path must stay below the directory it is joined to.
#include <string_view>

namespace resident {

// False for an empty path, one holding a NUL character, an absolute path ("/..." or "\..."), and a path
// with a ".." component; "/" and "\" both count as separators, so an archive made on Windows is judged
// as it would unpack there.
bool IsSafeRelativePath(std::string_view path);

} // namespace resident
