// The services configuration file from the configuration server.
#include "fuzz/FuzzSupport.h"
#include "runtime/services/ServicesConfig.h"
#include "runtime/services/ServicesSettings.h"

#include <string>

using namespace resident;

// Parses the input over built-in values that are made once and shared by the runs. An accepted
// configuration must not count as changed against itself, for phone and tablet alike; the event
// ids and split entries are computed only to exercise that code.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    static const RemoteStruct builtIn = RemoteStruct::BuiltIn(ServicesSettings{});
    std::string error;
    auto config = ParseServicesConfig(fuzz_support::Text(data, size), builtIn, &error);
    if (!config) {
        fuzz_support::Check(!error.empty(), "a refused configuration says why");
        return 0;
    }
    for (bool tablet : {false, true}) {
        fuzz_support::Check(!ConfigChanged(*config, *config, tablet), "a configuration equals itself");
        for (const auto& entry : config->vitial(tablet))
            VitialEventId(entry.video_name, entry.rank);
    }
    SplitEntries(config->remote_config.PHONE_INTERSTITIAL_CROSS_IDS);
    return 0;
}
