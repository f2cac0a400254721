// The remote address list (the remote key "main_app_urls") and the addresses made from its entries.
#include "fuzz/FuzzSupport.h"
#include "runtime/hotupdate/ServerAddress.h"

#include <array>
#include <string>

using namespace resident;
using Entry = HotUpdateAndDownload::ConfigUrls;

namespace {

// Makes the five addresses one entry leads to, in a fixed order, as CheckRedacted compares two of
// these arrays index by index.
std::array<std::string, 5> Addresses(const Entry& entry) {
    const std::string root = ResRootPath(true, false, 12);
    return {CheckAddress(entry, root, "mainapp"), VersionFileAddress(entry, root, "mainapp", "20240101120000"),
            ChangedFileAddress(entry, root, "mainapp/a.bndl", "0123456789abcdef0123456789abcdef"),
            WithSuffix(PackAddress(entry, root, "mainapp.zip"), entry),
            WithSuffix(PackAddress(entry, root, "mainapp.zip") + ".txt", entry)};
}

// The suffix is an access signature: a log line shows it only where the address holds it without it.
void CheckRedacted(const Entry& entry) {
    // The same entry without its suffix shows what the addresses hold on their own, which tells a
    // leaked suffix from text that was there anyway.
    Entry bare = entry;
    bare.suffix.clear();
    const auto addresses = Addresses(entry);
    const auto bareAddresses = Addresses(bare);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string shown = LoggedAddress(addresses[i], entry);
        // The marker is cut off before the search, or a suffix that happens to be part of the
        // marker's own text would count as leaked.
        if (shown.ends_with(kRedactedQuery))
            shown.resize(shown.size() - kRedactedQuery.size());
        // Passes when there is no suffix, when the logged text lacks it, or when the bare address
        // has it too: a suffix "a" may simply match a letter of the path.
        fuzz_support::Check(entry.suffix.empty() || shown.find(entry.suffix) == std::string::npos ||
                                bareAddresses[i].find(entry.suffix) != std::string::npos,
                            "a logged address hides the entry's suffix");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    std::string error;
    auto config = ParseRemoteConfig(fuzz_support::Text(data, size), &error);
    if (!config) {
        fuzz_support::Check(!error.empty(), "a refused address list says why");
        return 0;
    }
    for (const auto* list : {&config->urls, &config->test_urls})
        for (const auto& entry : *list)
            CheckRedacted(entry);
    return 0;
}
