// An emitter description in the element style (".pex").
#include "fuzz/EmitterRun.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/kit/particles/PexConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    auto result = resident::PexConfig::ParsePexConfig(fuzz_support::Text(data, size));
    // Success and an error text exclude each other: a refusal without a reason stops the run, and
    // so does a configuration that comes with one.
    fuzz_support::Check(result.ok() == result.error().empty(), "a result is a configuration or a reason");
    if (result)
        fuzz_support::RunEmitter(result.config());
    return 0;
}
