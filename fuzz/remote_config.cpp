// The remote-configuration records "common_key" and "newest_version": the defaults taken from a services
// configuration text, and the same text served as the remote values.
#include "engine/sdk/RemoteConfigClient.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/services/SDKManager.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

using resident::RemoteConfigManager;
using resident::SDKManager;

namespace {

// Serves the text as both remote values, fetches and activates them.
void Serve(const std::string& text) {
    using Json = nlohmann::json;
    static const auto source = fuzz_support::Scratch() / "remote_values.json";
    Json values = Json::object();
    values[RemoteConfigManager::CommonKeyName] = text;
    values[RemoteConfigManager::NewestVersionName] = text;
    std::ofstream(source, std::ios::trunc) << values.dump(-1, ' ', false, Json::error_handler_t::replace);

    auto& client = engine::RemoteConfigClient::DefaultInstance();
    client.Configure({.source = source.string()});
    bool fetched = false, activated = false;
    client.Fetch(0, [&](const engine::FetchTask&) { fetched = true; });
    fuzz_support::Check(fuzz_support::TheEngine().RunUntil([&] { return fetched; }, 100000), "the fetch ends");
    client.Activate([&](bool) { activated = true; });
    fuzz_support::Check(fuzz_support::TheEngine().RunUntil([&] { return activated; }, 100), "activation ends");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::TheEngine();
    const std::string text(fuzz_support::Text(data, size));
    RemoteConfigManager& remote = SDKManager::Instance().remoteConfig;
    remote.SetDefaultValue(text);
    Serve(text);
    remote.GetCommonValue();
    remote.IsNewestVersion();
    remote.GetRemoteValue(RemoteConfigManager::CommonKeyName, std::string("closeBtnColor"));
    return 0;
}
