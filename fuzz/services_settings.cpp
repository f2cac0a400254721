// The "services" section of the player's settings file.
#include "fuzz/FuzzSupport.h"
#include "runtime/services/ServicesSettings.h"

#include <string>

using resident::ServicesSettings;

// Gives the same text to both readers: one configures the services, the other fills a local
// section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::TheEngine();
    const auto text = fuzz_support::Text(data, size);
    std::string error;
    // The current settings outlive a run, so they are reset here to keep one input from affecting
    // the next.
    ServicesSettings::Current() = ServicesSettings{};
    if (!resident::ConfigureServices(text, &error))
        fuzz_support::Check(!error.empty(), "a refused settings document says why");
    ServicesSettings section;
    if (!resident::ReadServicesSettings(text, section, &error))
        fuzz_support::Check(!error.empty(), "a refused section says why");
    return 0;
}
