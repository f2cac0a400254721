// The launch configuration, "config.json" from the package's built-in data.
#include "fuzz/FuzzSupport.h"
#include "runtime/config/AppConst.h"

using resident::AppConst;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    AppConst::SetConfig("{}");
    AppConst::SetConfig(fuzz_support::Text(data, size));
    fuzz_support::Check(!AppConst::config().PrintLine().empty(), "the configuration prints");
    return 0;
}
