// A zip pack as downloaded: written to a file, unpacked into an empty folder, which it must not leave.
#include "fuzz/FuzzSupport.h"
#include "runtime/hotupdate/ZipUnpack.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace resident;
namespace fs = std::filesystem;

namespace {

// Small enough that a bomb costs little time per input, large enough for every seed.
constexpr resident::ZipLimits kLimits{.maxTotalSize = std::uint64_t{64} << 20};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path above = fuzz_support::Scratch() / "zip_unpack";
    const fs::path root = above / "sandbox";
    const fs::path pack = root / "pack.zip";
    const fs::path out = root / "out";
    fs::create_directories(root);
    std::ofstream(pack, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    UnpackZip(pack.string(), out.string() + "/", kLimits);

    // Nothing beside the pack and the output folder or in the two folders above, and inside it only folders
    // and files.
    for (const auto& item : fs::directory_iterator(root))
        fuzz_support::Check(item.path() == pack || item.path() == out, "nothing lands beside the output folder");
    for (const auto& item : fs::directory_iterator(above))
        fuzz_support::Check(item.path() == root, "nothing lands above the output folder");
    for (const auto& item : fs::directory_iterator(fuzz_support::Scratch()))
        fuzz_support::Check(item.path() == above, "nothing lands two folders above the output folder");
    std::error_code ec;
    if (fs::is_directory(out))
        for (auto it = fs::recursive_directory_iterator(out, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            fuzz_support::Check(!ec, "the output folder can be walked");
            fuzz_support::Check(!it->is_symlink() && (it->is_regular_file() || it->is_directory()),
                                "only folders and files are unpacked");
        }
    fs::remove_all(out);
    return 0;
}
