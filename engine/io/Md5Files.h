#pragma once
// MD5 digests of many files at once. On a CPU with AVX2 one thread digests eight files side by side, about
// four times the bytes per second of digesting them one after another; elsewhere each file is digested on
// its own (Md5OfFd).
//
//   std::vector<std::string> digests = engine::Md5OfFiles(paths); // "" for a file that could not be read
#include <string>
#include <vector>

namespace engine {

// The lower-case hexadecimal digest of each file, in the order given; "" for one that cannot be opened or
// read to its end (a missing file, a folder).
std::vector<std::string> Md5OfFiles(const std::vector<std::string>& paths);

} // namespace engine
