// The metadata file beside every pack on the content server, "md5|size".
#include "fuzz/FuzzSupport.h"
#include "runtime/hotupdate/PackMeta.h"

using namespace resident;

// Parses, prints and parses again. The comparison is between the two parsed values, not the texts,
// so input that is accepted but written differently still passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    auto meta = ParseZipMeta(fuzz_support::Text(data, size));
    if (!meta)
        return 0;
    fuzz_support::Check(meta->size >= 0, "a pack size is not negative");
    auto again = ParseZipMeta(ZipMetaText(*meta));
    fuzz_support::Check(again && again->md5 == meta->md5 && again->size == meta->size,
                        "written metadata reads back the same");
    return 0;
}
